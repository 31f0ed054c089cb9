#pragma once

// The console side of a run, one implementation file per platform.
namespace velmoria {

// Call first in main: the process-wide signal policy. A report reader that goes away (a closed
// pipe) or a file size limit fails a write, which the run reports, instead of ending the run.
void prepareProcess();

// Call next: makes the console show file names as the program sees them.
void prepareConsole();

// Waits for a key press when standard input is the terminal the run is in the foreground of;
// returns at once otherwise.
void pauseBeforeExit();

}  // namespace velmoria
