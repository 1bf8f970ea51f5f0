/*
 * Checks how update states turn into menu entries, prompt texts and dialogs. The first two tests
 * call static functions with plain values. The others run a real UpdateService against the
 * fixture's loopback server: publish() sets what is on offer, checkAndWait() lets the service find
 * it, and the scripted dialogs record what the prompter would have shown. In these tests the
 * service is created before the prompter that refers to it, so the prompter is destroyed first.
 */
#include "Services/Update/UpdatePrompter.h"
#include "Support/ScriptedUpdateDialogs.h"

#include "UpdateServiceFixture.h"

#include <gtest/gtest.h>

using namespace UpdateTesting;

namespace {

using Ability = UpdateMenuEntries::Ability;
using Kind = UpdateState::Kind;

class UpdatePrompterTest : public UpdateServiceTest {
protected:
    // The callback reads autoUpdate through this on each call, so a test can switch the setting
    // after the prompter was made. The fixture has to outlive the prompter, which holds for one
    // kept in a local variable of a test.
    std::unique_ptr<UpdatePrompter> makePrompter(UpdateService& service)
    {
        return std::make_unique<UpdatePrompter>(
            service, &dialogs, [this] { return autoUpdate; }, QStringLiteral("3.1.1"));
    }

    ScriptedUpdateDialogs dialogs;
    bool autoUpdate = true;
};

} // namespace

// after() takes the entries shown before as its last argument and may keep parts of them. The test
// therefore hands each result on to the next step, as one run of the service would.
TEST(UpdateMenuEntries, FollowTheStateTable)
{
    const QString v = QStringLiteral("3.1.1");
    const auto start = UpdateMenuEntries::initial(v, Ability::Installs);
    EXPECT_EQ(start.versionTitle, QStringLiteral("Version: 3.1.1"));
    EXPECT_FALSE(start.updateVisible);

    const auto available = UpdateMenuEntries::after(UpdateState::available(46, QStringLiteral("3.2.0")), true, v,
                                                    Ability::Installs, start);
    EXPECT_EQ(available, (UpdateMenuEntries{QStringLiteral("Version: 3.1.1 → 3.2.0"),
                                            QStringLiteral("Auf neue Version aktualisieren"), true, true}));
    // Without a short version in the manifest the title falls back to a general wording instead of
    // showing the build number 46.
    EXPECT_EQ(UpdateMenuEntries::after(UpdateState::available(46, std::nullopt), true, v, Ability::Installs, start)
                  .versionTitle,
              QStringLiteral("Version: 3.1.1 → neue Version"));

    // The downloading state carries no version, so the title with the arrow can only come from the
    // previous entries. The entry stays visible but disabled, which prevents a second start.
    const auto downloading =
        UpdateMenuEntries::after(UpdateState::downloading(), true, v, Ability::Installs, available);
    EXPECT_EQ(downloading,
              (UpdateMenuEntries{available.versionTitle, QStringLiteral("Lade neue Version…"), true, false}));
    const auto installing =
        UpdateMenuEntries::after(UpdateState::installing(), true, v, Ability::Installs, downloading);
    EXPECT_EQ(installing.updateTitle, QStringLiteral("Installiere…"));
    EXPECT_EQ(installing.versionTitle, available.versionTitle);

    // The second argument tells whether an update is still known. With true a failure makes the
    // entry usable again for another try; with false, below, there is nothing to install and it is
    // hidden.
    const auto failedKnown =
        UpdateMenuEntries::after(UpdateState::failed(QStringLiteral("x")), true, v, Ability::Installs, installing);
    EXPECT_EQ(failedKnown, (UpdateMenuEntries{available.versionTitle, QStringLiteral("Auf neue Version aktualisieren"),
                                              true, true}));
    EXPECT_FALSE(
        UpdateMenuEntries::after(UpdateState::failed(QStringLiteral("x")), false, v, Ability::Installs, installing)
            .updateVisible);

    // Being up to date drops the kept title, so the arrow to the new version disappears.
    const auto upToDate = UpdateMenuEntries::after(UpdateState::upToDate(), false, v, Ability::Installs, failedKnown);
    EXPECT_EQ(upToDate.versionTitle, QStringLiteral("Version: 3.1.1"));
    EXPECT_FALSE(upToDate.updateVisible);

    // A copy that cannot replace itself names the way it is updated and
    // offers no install; a build without update source says so.
    const auto reportOnly =
        UpdateMenuEntries::after(UpdateState::available(46, std::nullopt), true, v, Ability::ReportsOnly, start);
    EXPECT_TRUE(reportOnly.updateVisible);
    EXPECT_FALSE(reportOnly.updateEnabled);
    const auto off = UpdateMenuEntries::initial(v, Ability::Off);
    EXPECT_EQ(off.updateTitle, QStringLiteral("Updates sind in dieser Version nicht eingerichtet"));
    EXPECT_FALSE(off.updateEnabled);
}

TEST(UpdatePrompterTexts, MessageAndInformativeText)
{
    UpdateManifest manifest;
    EXPECT_EQ(UpdatePrompter::confirmationMessage(manifest), QStringLiteral("Eine neue Version ist verfügbar"));
    manifest.shortVersion = QStringLiteral("3.2.0");
    EXPECT_EQ(UpdatePrompter::confirmationMessage(manifest), QStringLiteral("Version 3.2.0 ist verfügbar"));
    const QString fixed = QStringLiteral("Die App lädt das Update, installiert es und startet neu.");
    EXPECT_EQ(UpdatePrompter::confirmationInformative(manifest), fixed);
    // Notes made only of white space count as no notes, so no blank lines come before the fixed
    // sentence.
    manifest.notes = QStringLiteral(" \n\t ");
    EXPECT_EQ(UpdatePrompter::confirmationInformative(manifest), fixed);
    // White space around the notes is trimmed and one blank line separates them from the fixed
    // sentence.
    manifest.notes = QStringLiteral("\n Schnellere Popups.\n");
    EXPECT_EQ(UpdatePrompter::confirmationInformative(manifest), QStringLiteral("Schnellere Popups.\n\n") + fixed);
}

TEST_F(UpdatePrompterTest, OffersEachVersionOnceAndOnlyWithAutomaticUpdates)
{
    auto service = makeService();
    auto prompter = makePrompter(*service);
    // The two empty arguments let publish() compute the matching digest and signature; they are
    // only spelled out to reach the extra manifest fields.
    publish(UpdatePackageKit::package(appId, 46, newId), 46, newId, {}, {},
            QJsonObject{{QStringLiteral("shortVersion"), QStringLiteral("3.2.0")}});
    ASSERT_TRUE(checkAndWait(*service));
    // The prompt may come later than the end of the check, so it gets a wait of its own.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return dialogs.prompts.size() == 1; }));
    EXPECT_TRUE(dialogs.prompts.first().startsWith(QStringLiteral("Version 3.2.0 ist verfügbar | ")));
    EXPECT_EQ(prompter->entries().versionTitle, QStringLiteral("Version: 3.1.1 → 3.2.0"));

    // The same manifest again: no second prompt. "Später" installs nothing.
    ASSERT_TRUE(checkAndWait(*service));
    // That something does not happen cannot be waited for, so the event loop runs for 50 ms to
    // give an unwanted second prompt the chance to appear.
    TestEventLoop::spin(50);
    EXPECT_EQ(dialogs.prompts.size(), 1);
    EXPECT_TRUE(server->requestsTo("/pkg/update.tar.gz").isEmpty());

    // Another version is offered again.
    const QString third = QStringLiteral("5b0d8a51-3c86-4d27-9a83-2b1f7a3c0e11");
    // Both the build and the identifier are new here, so the prompter sees a version it has not
    // offered yet.
    publish(UpdatePackageKit::package(appId, 47, third), 47, third);
    ASSERT_TRUE(checkAndWait(*service));
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return dialogs.prompts.size() == 2; }));
}

TEST_F(UpdatePrompterTest, WithoutAutomaticUpdatesOnlyTheMenuEntryPromptsAndThatSuppressesTheAutomaticOne)
{
    autoUpdate = false;
    auto service = makeService();
    auto prompter = makePrompter(*service);
    publish(UpdatePackageKit::package(appId, 46, newId));
    ASSERT_TRUE(checkAndWait(*service));
    TestEventLoop::spin(50);
    EXPECT_TRUE(dialogs.prompts.isEmpty());
    EXPECT_TRUE(prompter->entries().updateVisible);

    // The menu entry asks at once, without a run of the event loop, and regardless of the
    // automatic setting. The version counts as offered from then on, so switching autoUpdate on
    // does not prompt for it again.
    prompter->installUpdate();
    EXPECT_EQ(dialogs.prompts.size(), 1);
    autoUpdate = true;
    ASSERT_TRUE(checkAndWait(*service));
    TestEventLoop::spin(50);
    EXPECT_EQ(dialogs.prompts.size(), 1);
    // No prompt over another modal window.
    dialogs.modal = true;
    prompter->installUpdate();
    EXPECT_EQ(dialogs.prompts.size(), 1);
}

// The prompter lives as long as the update service; the windows that ask
// come later. An update found before them is offered once they come.
TEST_F(UpdatePrompterTest, AnUpdateFoundBeforeTheDialogsComeIsOfferedOnceTheyDo)
{
    auto service = makeService();
    // Starts without dialogs: the check below must still update the menu entries, and the offer is
    // kept until setDialogs() supplies a way to ask.
    UpdatePrompter prompter{*service, nullptr, [] { return true; }, QStringLiteral("3.1.1")};
    publish(UpdatePackageKit::package(appId, 46, newId), 46, newId, {}, {},
            QJsonObject{{QStringLiteral("shortVersion"), QStringLiteral("3.2.0")}});
    ASSERT_TRUE(checkAndWait(*service));
    ASSERT_EQ(service->state().kind, Kind::Available);
    EXPECT_EQ(prompter.entries().versionTitle, QStringLiteral("Version: 3.1.1 → 3.2.0"));

    prompter.setDialogs(&dialogs);
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return dialogs.prompts.size() == 1; }));
    // Taking the dialogs away and giving them back must not forget which version was already
    // offered.
    prompter.setDialogs(nullptr);
    prompter.setDialogs(&dialogs);
    TestEventLoop::spin(50);
    EXPECT_EQ(dialogs.prompts.size(), 1) << "one version is offered once";
}

TEST_F(UpdatePrompterTest, AcceptingInstallsAndAFailureIsReportedOnceThenOfferedAgain)
{
    dialogs.accept = true;
    auto service = makeService();
    auto prompter = makePrompter(*service);
    const QByteArray package = UpdatePackageKit::package(appId, 46, newId);
    // The digest belongs to other bytes while the signature still fits the package, so the install
    // fails on the checksum after the download.
    publish(package, 46, newId, UpdateVerifier::sha256Hex("something else"));
    ASSERT_TRUE(checkAndWait(*service));
    // Waits for the service to be idle as well as for the error, because the state checked below
    // is the one it returns to after the failure.
    ASSERT_TRUE(TestEventLoop::waitUntil([&] { return !dialogs.errors.isEmpty() && !service->isBusy(); }));
    EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("Prüfsumme der heruntergeladenen Datei stimmt nicht.")});
    EXPECT_EQ(service->state().kind, Kind::Available);
    EXPECT_TRUE(prompter->entries().updateVisible);
    EXPECT_TRUE(prompter->entries().updateEnabled);
    // accept is still true, so another automatic prompt would have led to a second download; a
    // single request shows that the failed version was not tried again by itself.
    EXPECT_EQ(server->requestsTo("/pkg/update.tar.gz").size(), 1);
}
