#pragma once

#include <QLabel>

// The label a popup shows over its picture until the first frame comes:
// medium 13-pixel text in translucent white, centred; the pointer goes
// through it.
class LoadingLabel : public QLabel {
    Q_OBJECT

public:
    explicit LoadingLabel(const QString& text, QWidget* parent = nullptr);
};
