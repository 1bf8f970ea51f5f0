#pragma once

#include <QDialog>
#include <QPointer>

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

    // Opens the guide as a sheet over `window` and keeps it in `sheet`;
    // brings the one in `sheet` to the front when it is still open.
    static void present(QPointer<WireGuardGuideView>& sheet, QWidget* window);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return is the default action: "Schließen".
    void keyPressEvent(QKeyEvent* event) override;
};
