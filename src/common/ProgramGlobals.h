#pragma once
// State that the routines both GUI programs share keep for the whole run.

// Puts it back to its value at program start: no language file, Qt's own
// English texts, the logic's English defaults and no key down. Each
// program's reset of its globals calls it.
void ResetProgramGlobals();
