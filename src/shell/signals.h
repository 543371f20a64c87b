// signals: SIGINT and SIGTERM, and the lost display, as ways of ending the client.
#pragma once

// From now on SIGINT and SIGTERM only ask the client to quit; the main loop sees it with
// quit_requested and ends as the q command ends it; SIGPIPE is ignored.
void install_quit_signals();
bool quit_requested();

// Ends the client at once with status 1 when the window system goes away: a line on
// standard error and the cache's partial files removed, nothing of the window system touched.
void install_display_lost_handler();
