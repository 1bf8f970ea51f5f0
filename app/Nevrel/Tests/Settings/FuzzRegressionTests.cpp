// Every input kept under tests/fixtures/fuzz for the settings records (the
// fuzzers' seeds and any input that once broke a decoder) must pass the
// fuzzers' checks.
#include "Fuzz/AppInputChecks.h"

#include "Fixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

template <typename Check>
void runAll(const QString& target, Check check)
{
    const QDir dir(Fixtures::path(QStringLiteral("fuzz/") + target));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << dir.path().toStdString();
    for (const QString& file : files) {
        QFile input(dir.filePath(file));
        ASSERT_TRUE(input.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_TRUE(check(input.readAll())) << target.toStdString() << "/" << file.toStdString();
    }
}

} // namespace

TEST(FuzzRegression, StoredRecordAndImportInputs)
{
    runAll(QStringLiteral("settings_base"), AppInputChecks::settingsBase);
    runAll(QStringLiteral("side_records"), AppInputChecks::sideRecords);
    runAll(QStringLiteral("secret_vault"), AppInputChecks::secretVault);
    runAll(QStringLiteral("event_history"), AppInputChecks::eventHistory);
    runAll(QStringLiteral("config_import"), AppInputChecks::configImport);
    runAll(QStringLiteral("relay_message"), AppInputChecks::relayMessage);
}
