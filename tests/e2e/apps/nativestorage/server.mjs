// Lets the page read its stores from disk, as another process would.
import { startInspectServer } from '../../storage/inspect-server.mjs';
startInspectServer();
