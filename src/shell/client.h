// client: start-up, the main loop and the frame.
#pragma once

// Runs the whole client: start-up, main loop, clean-up. Returns the process's exit status.
int client_main(int argc, char** argv);
