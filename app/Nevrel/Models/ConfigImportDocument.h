#pragma once

#include "Models/ConfigTransferError.h"
#include "Models/PersistedSettings.h"

#include "AppCore/StreamQuality.h"

#include <QByteArrayView>
#include <QList>

#include <variant>

// The reading half of a configuration import: the document's settings and
// the stream quality of each of its camera entries, or why the document is
// refused. Nothing is applied here.
struct ConfigImportDocument {
    PersistedSettings settings;
    // One per entry of the document, in its order (medium where the file
    // gives none, as files of older versions do).
    QList<StreamQuality> qualities;

    static std::variant<ConfigImportDocument, ConfigTransferError> parse(QByteArrayView data);
};
