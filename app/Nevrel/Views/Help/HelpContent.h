#pragma once

#include <QList>
#include <QString>

// The help window's four topics and what each one says. All text is fixed
// German; only the licence notices come from files installed beside the
// program (see ResourceFiles).
enum class HelpTopic { setup, tips, troubleshooting, about };

struct HelpBlock {
    QString icon; // icon-set name; empty for a numbered step
    QString title;
    QString text;
};

// What this installation can do; the texts describe only that.
struct HelpFacts {
    bool relay = true; // a relay server is configured: webhooks reach the app
    bool speechProgram = true; // the speech program is installed
    bool voices = true; // some voice is installed or can be downloaded
};

namespace HelpContent {

inline constexpr HelpTopic allTopics[] = {HelpTopic::setup, HelpTopic::tips, HelpTopic::troubleshooting,
                                          HelpTopic::about};

QString title(HelpTopic topic);
QString subtitle(HelpTopic topic);
QString icon(HelpTopic topic);

QList<HelpBlock> setupSteps(const HelpFacts& facts = {});
QList<HelpBlock> tips(const HelpFacts& facts = {});
QString troubleshootingIntro(const HelpFacts& facts = {});
QList<HelpBlock> troubleshootingTips(const HelpFacts& facts = {});

// The about page's paragraphs after the version line.
QStringList aboutParagraphs(const HelpFacts& facts = {});
// "Nevrel " + the running version.
QString aboutHeadline(const QString& shortVersion);
// The source mirror of the speech program on the update server, or nothing
// when no update server is configured or the address would not be valid.
QString sourceMirrorUrl(const QString& manifestUrl);

inline const QString missingNotices = QStringLiteral("Lizenztexte fehlen im App-Paket.");

} // namespace HelpContent
