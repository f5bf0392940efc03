// Test support of the kit: state it keeps once per process (or once per
// module that links it), reset so that a test starts as a fresh process
// would. Product code never calls these.
#pragma once

// Forgets the model name (GetModelName) and the model list (GetModelList),
// which the first driver object to ask keeps for every driver of the module.
void SDKTestForgetModelNames();

// Forgets the feeder and page-limit values the first Feeder and MaxPages
// choices of the process took (SDKTagFeederC, SDKTagMaxPagesC).
void SDKTestForgetFirstLimits();
