// Lets the page see the files its host wrote, as another process would.
import { startInspectServer } from '../../storage/inspect-server.mjs';
startInspectServer();
