# Precompiled headers for the files whose headers cost more than their own
# code: widgets and GoogleTest. Measured with g++ 12 at -O2 -g, a precompiled
# QtCore and standard library is a file of 130-170 MB whose loading costs
# about as much as parsing those headers, so the plain libraries parse their
# own; with QtWidgets and GoogleTest a file saves several seconds.
#
#   nevrel_precompile(<target> <set>)
#
# Sets (each a subset of what the targets using it may include):
#   widgets  standard library, QtCore, QtGui and QtWidgets (views, app)
#   gtest    standard library and GoogleTest          (Qt-free test binaries)
#   qtest    widgets, GoogleTest and the Qt value printers (Qt test binaries)
#
# One target per set compiles the header (its owner); every other target of
# the set reuses that file, which gcc accepts only when the compile flags
# agree: libraries (-fPIC) and executables (-fPIE) therefore have sets of
# their own, and a mismatch fails the build through -Winvalid-pch under
# NEVREL_WERROR. With NEVREL_PCH=OFF every file parses its headers itself,
# which shows a missing #include the precompiled header hides.
option(NEVREL_PCH "Precompile the Qt widget and GoogleTest headers" ON)

set(_nevrel_pch_std
  <algorithm> <array> <chrono> <cmath> <cstdint> <cstring> <functional> <map> <memory>
  <optional> <string> <utility> <vector>)
set(NEVREL_PCH_widgets ${_nevrel_pch_std}
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
  <QList> <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QUuid> <QVariant>
  <QAbstractButton> <QApplication> <QColor> <QEvent> <QGuiApplication> <QHBoxLayout> <QImage>
  <QLabel> <QLineEdit> <QMouseEvent> <QPainter> <QPainterPath> <QPushButton> <QScreen>
  <QVBoxLayout> <QWidget>)
set(NEVREL_PCH_gtest ${_nevrel_pch_std} <gtest/gtest.h> <gmock/gmock.h>)
set(NEVREL_PCH_qtest ${NEVREL_PCH_widgets} <QTemporaryDir> <gtest/gtest.h> <gmock/gmock.h>
  ${CMAKE_SOURCE_DIR}/tests/support/QtPrinters.h)

# The owner of each set; qtest gets an owner of its own below, since no test
# binary sees every header of that set.
set(NEVREL_PCH_OWNER_widgets NevrelViews)
set(NEVREL_PCH_OWNER_gtest WgTunnelTests)
set(NEVREL_PCH_OWNER_qtest NevrelTestHeaders)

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

# The Qt test binaries' printers (tests/support/QtPrinters.h) come with
# their precompiled header, or are included into each file without one.
function(nevrel_test_headers target)
  if(NEVREL_PCH)
    if(NOT TARGET NevrelTestHeaders)
      file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/NevrelTestHeaders.cpp
        CONTENT "// Compiles the Qt test binaries' precompiled header; nothing else.\n")
      add_executable(NevrelTestHeaders EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/NevrelTestHeaders.cpp)
      target_link_libraries(NevrelTestHeaders PRIVATE Qt6::Widgets GTest::gtest GTest::gmock
        GTest::gtest_main)
      nevrel_warnings(NevrelTestHeaders)
      nevrel_precompile(NevrelTestHeaders qtest)
    endif()
    nevrel_precompile(${target} qtest)
  else()
    target_compile_options(${target} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/QtPrinters.h)
  endif()
endfunction()
