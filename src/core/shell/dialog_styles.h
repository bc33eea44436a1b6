#pragma once

#include <QString>

// Rules of the application style sheet for the connection-test results, in the palette's colours, and
// the first-run wizard, whose colours are its own per theme. Part of build_stylesheet's output;
// widgets select them by object name (wizardHeader, wizardFooter, stepCircle, stepCaption,
// stepSeparator, wizardEmoji, wizardTitle, wizardStepTitle, wizardDoneEmoji, wizardDoneTitle, wizardBox,
// wizardGmailNote, wizardTestResult) and by the properties "resultState" (missing, running, ok, failed),
// "step" (done, current, future) and "small" on fromLabel.
namespace shell {

QString dialog_rules(bool dark);

} // namespace shell
