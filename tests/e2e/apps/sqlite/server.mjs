// Lets the page check the files its databases leave behind.
import { startInspectServer } from '../../storage/inspect-server.mjs';
startInspectServer();
