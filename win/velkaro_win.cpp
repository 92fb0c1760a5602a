// Keeps velkaro_win a valid library while no Win32 file of the app exists yet.
