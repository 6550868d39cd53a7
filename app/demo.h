#pragma once

// The program's one fixed sequence: clear the console, print the trace header,
// initialise the display, clear it, define user character 0 and write the two
// rows of text. Every byte on the way prints its trace line.
void RunDemo();
