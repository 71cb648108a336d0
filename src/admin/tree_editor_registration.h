// Wiring of the tree editor and the scheduling page.
#pragma once

// Fills configHooks.AddTreeAnnotation_E and HandleTreeFormSubmission_E,
// controlHooks.GenerateSchedulingPage_E and the schedule entries' profile
// menu.
void RegisterTreeEditorAndScheduling();
