/*
 * Finds and reads test files below the directory compiled in as TSUGUMI_TEST_DATA.
 */
#include "support/test_data.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace test_support {

QString test_data_path(const QString& relative)
{
    return QDir(QStringLiteral(TSUGUMI_TEST_DATA)).filePath(relative);
}

QByteArray test_data(const QString& relative)
{
    QFile file(test_data_path(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        // ADD_FAILURE marks the test failed without ending it, so the caller goes on with an empty
        // array.
        ADD_FAILURE() << "test data missing: " << file.fileName().toStdString();
        return {};
    }
    return file.readAll();
}

QString corpus_dir()
{
    return test_data_path(QStringLiteral("corpus"));
}

} // namespace test_support
