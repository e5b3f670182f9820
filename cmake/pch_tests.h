// Precompiled for the test programs: the widget set plus GoogleTest and Qt's test helpers.
#pragma once

#include "pch_ui.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
