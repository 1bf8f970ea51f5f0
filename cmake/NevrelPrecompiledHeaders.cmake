# Precompiled headers where they pay: the widget libraries (views, app and
# the widget test helpers). Measured with g++ 12 at -O2 -g (CPU seconds per
# file, with against without): a precompiled QtCore and standard library is a
# file of 130-170 MB whose loading costs as much as parsing those headers
# (libraries: no gain); with QtWidgets (208 MB) a view file saves about a
# tenth; with GoogleTest and QtWidgets (257 MB) a test file took 10-40% MORE,
# so the test binaries parse their headers themselves.
#
#   nevrel_precompile(<target> widgets)
#
# NevrelViews compiles the header; the other targets reuse that file, which
# gcc accepts only when the compile flags agree (a mismatch fails the build
# through -Winvalid-pch under NEVREL_WERROR). With NEVREL_PCH=OFF every file
# parses its headers itself, which shows a missing #include the precompiled
# header hides.
option(NEVREL_PCH "Precompile the Qt widget headers" ON)

set(NEVREL_PCH_widgets
  <algorithm> <array> <chrono> <cmath> <cstdint> <cstring> <functional> <map> <memory>
  <optional> <string> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
  <QList> <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QUuid> <QVariant>
  <QAbstractButton> <QApplication> <QColor> <QEvent> <QGuiApplication> <QHBoxLayout> <QImage>
  <QLabel> <QLineEdit> <QMouseEvent> <QPainter> <QPainterPath> <QPushButton> <QScreen>
  <QVBoxLayout> <QWidget>)
set(NEVREL_PCH_OWNER_widgets NevrelViews)

function(nevrel_precompile target set)
  if(NOT NEVREL_PCH)
    return()
  endif()
  set(owner ${NEVREL_PCH_OWNER_${set}})
  target_compile_options(${target} PRIVATE ${NEVREL_CCACHE_PCH_OPTIONS})
  if(target STREQUAL owner)
    target_precompile_headers(${target} PRIVATE ${NEVREL_PCH_${set}})
  elseif(TARGET ${owner})
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    # The owner comes later (the test support is configured first).
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
      CALL set_property TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${owner})
  endif()
endfunction()

# The Qt test binaries' printers (tests/support/QtPrinters.h), included into
# each of their files.
function(nevrel_test_headers target)
  target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/QtPrinters.h)
endfunction()
