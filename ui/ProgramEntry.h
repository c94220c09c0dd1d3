#pragma once

// The program entry: fixes the application folder (the current directory),
// loads the settings, asks for the agreement on a first start, keeps a single
// instance and runs the main window until it closes. Answers the process's
// exit code: 1 after a normal run, 0 when start-up stopped early.
int ProgramEntry(int argc, char** argv);
