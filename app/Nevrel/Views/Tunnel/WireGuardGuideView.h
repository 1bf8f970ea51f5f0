#pragma once

#include <QDialog>

// Five numbered steps for setting up WireGuard on the gateway, as a sheet
// of fixed size; its only action is closing itself.
class WireGuardGuideView : public QDialog {
    Q_OBJECT
public:
    struct GuideStep {
        QString title;
        QString text;
    };
    static const QList<GuideStep>& steps();
    static QString closingNote();

    explicit WireGuardGuideView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return is the default action: "Schließen".
    void keyPressEvent(QKeyEvent* event) override;
};
