#pragma once

#include <QString>

class QLabel;

// The outcome labels of the connection tests. Their colour comes from the style sheet through the
// "resultState" property, so no widget carries a style of its own; their text is always plain, since
// it may hold a server's own words.
namespace gui {

enum class ResultState {
    Neutral, // no colour of its own ("接続中...", empty)
    Missing, // values missing before a test, orange
    Running, // a test is running, grey where the label shows it
    Ok,      // green and bold
    Failed,  // red
};

// Makes the label plain-text only; call once when building it.
void make_result_label(QLabel* label);
void show_result(QLabel* label, const QString& text, ResultState state);
ResultState result_state(const QLabel* label);

} // namespace gui
