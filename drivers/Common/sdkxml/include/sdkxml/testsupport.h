// Test support of the scanner-series library: state it keeps once per process
// (or once per module that links it), reset so that a test starts as a fresh
// process would. Product code never calls these.
#pragma once

// Forgets the task numbers handed out (NextTaskId): the next task takes 1, as
// the first task of a process does.
void SDKXmlTestForgetTaskIds();
