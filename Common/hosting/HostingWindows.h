#pragma once

// The windows of plug-in hosting as the core reaches them: the core's command and teardown call these, and
// the windows' own files define them (pluginwindows/PluginListWindow.cpp, pluginwindows/PluginWindow.cpp), so the core
// never includes a panel. Message thread, except where noted.

/** Opens another "Available Plugins" window on the process's known-plug-in list. */
void openPluginListWindow();

/** Deletes every open plug-in window, newest first. From another thread the closing is posted to the message
    thread. */
void closeAllPluginWindows();
