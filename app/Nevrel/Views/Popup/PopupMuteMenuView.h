#pragma once

#include "AppCore/MuteDuration.h"

#include <QList>
#include <QWidget>

#include <functional>

class MuteMenuRow;
class PaddedLabel;

// The small menu under a popup's mute button: a header "<camera>
// stummschalten" and one row "für <duration>" per offered mute length.
// Drawn as a rounded card with a soft shadow inside its own margin.
class PopupMuteMenuView : public QWidget {
    Q_OBJECT

public:
    PopupMuteMenuView(const QString& cameraName, const QList<MuteDuration>& options, QWidget* parent = nullptr);

    std::function<void(const MuteDuration&)> onPick;

    QString headerText() const;
    QList<MuteMenuRow*> rows() const { return m_rows; }

    // Room around the card for its shadow; the card's top-right corner is
    // this far inside the widget's.
    static constexpr int shadowMargin = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void pick(qsizetype index);

    PaddedLabel* m_header;
    QList<MuteDuration> m_options;
    QList<MuteMenuRow*> m_rows;
};
