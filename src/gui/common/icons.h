#pragma once

#include <QIcon>
#include <QString>

// The generated application icon: a square in the accent colour with a white bold "T". The colour is read
// when called, so a later change of the setting shows only in icons made afterwards.
namespace gui {

QIcon make_app_icon();

// A circular dot of the colour ("#4A90D9"), size x size pixels, on a transparent background.
QIcon color_dot(const QString& color, int size = 12);

} // namespace gui
