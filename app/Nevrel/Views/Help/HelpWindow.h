#pragma once

#include "Views/Help/HelpView.h"

#include <QWidget>

// The help window ("Hilfe – Nevrel"): made once, hidden when closed (also
// with Escape), and brought to the front with the topic it last showed when
// opened again. It follows the application's light or dark appearance as it
// changes.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(HelpView::Environment environment, QWidget* parent = nullptr);

    // Shows the window (centred the first time) and makes it active.
    void present();
    HelpView& view() { return *m_view; }

    // The environment of the installed program: notices files beside it,
    // the desktop's default programs for links and files.
    static HelpView::Environment installedEnvironment(const QString& shortVersion, const QString& manifestUrl,
                                                      bool dark);

protected:
    void changeEvent(QEvent* event) override;

private:
    HelpView* m_view;
    bool m_placed = false;
};
