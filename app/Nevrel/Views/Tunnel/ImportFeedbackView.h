#pragma once

#include "Views/Tunnel/Controllers/ImportFeedback.h"

#include <QWidget>

class KitLabel;

// The one line that reports an import: the check mark and "Passt.
// Gegenstelle: …" in green, or the warning or the failure alone in orange;
// shortened in the middle, the full text as tooltip. Plain text only.
class ImportFeedbackView : public QWidget {
    Q_OBJECT
public:
    explicit ImportFeedbackView(QWidget* parent = nullptr);

    void setFeedback(const ImportFeedback& feedback);
    const ImportFeedback& feedback() const { return m_feedback; }
    KitLabel* label() const { return m_label; }
    // The check mark, shown for a success without warning only.
    QWidget* checkMark() const { return m_check; }

private:
    ImportFeedback m_feedback;
    QWidget* m_check;
    KitLabel* m_label;
};
