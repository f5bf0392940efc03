// Test support of drvbase: state the driver keeps once per process, reset so
// that a test starts as a fresh process would. Product code never calls
// these.
#pragma once

// Forgets the model list (GetModelList), which the driver builds at its first
// call in the process and keeps.
void SDKTestForgetModelList();
