#pragma once

#include "Views/Help/HelpContent.h"

#include <QWidget>

#include <functional>

class QListWidget;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The help window's content: the four topics in a sidebar, the chosen
// topic's header and its scrolling body beside it.
class HelpView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        QString shortVersion;
        QString sourceMirrorUrl; // hidden when empty
        std::function<QString()> licenseNotices; // full text, or empty when missing
        std::function<bool()> openOnnxruntimeNotices; // false when the file is missing
        bool onnxruntimeNotices = true; // the notices file is installed (else no button)
        HelpFacts facts; // what this installation can do
        std::function<void(const QString& url)> openAddress; // the source mirror link
        bool dark = false;
    };

    explicit HelpView(Environment environment, QWidget* parent = nullptr);

    HelpTopic selection() const { return m_selection; }
    void select(HelpTopic topic);
    // Applies the light or dark colours again.
    void setDark(bool dark);
    bool isDark() const { return m_environment.dark; }

    // The body's labels in order, for tests of what a topic says.
    QStringList bodyTexts() const;

private:
    void rebuildBody();
    void applyColours();
    QWidget* stepBlock(int number, const HelpBlock& block);
    QWidget* tipBlock(const HelpBlock& block);
    // `mark` (a step's number, a tip's symbol) at the top left, the block's
    // title in bold and its text beside it.
    QWidget* markedBlock(QWidget* mark, const HelpBlock& block);

    Environment m_environment;
    HelpTopic m_selection = HelpTopic::setup;
    QListWidget* m_sidebar;
    QLabel* m_title;
    QLabel* m_subtitle;
    QWidget* m_header;
    QScrollArea* m_scroll;
    QWidget* m_body = nullptr;
};
