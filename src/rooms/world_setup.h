// world_setup: hands world/ the steps of making a world that belong to objects/ and rooms/.
#pragma once

// Fills world_hooks() with the trigger kinds, the room, exit and object tables, the world's
// own avatar and the trigger parser. Called once at start-up by the client and by every tool or
// test that makes worlds.
void install_world_hooks();
