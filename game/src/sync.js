// The game's save syncing is the launcher client's save queue (see
// launcher-client.js); the page code keeps importing it under this name.
import { SaveQueue } from './launcher-client.js';

export const SaveSync = SaveQueue;
