#pragma once

#include <QByteArray>
#include <QString>

// The files of tests/data, all inside the repository: fixtures named for their case at the top, a
// representative set of real-world messages under corpus/ (kept under their source's folder and name),
// and the WHATWG table of named character references under html/. tests/data/README.md says where each
// came from and under which licence.
namespace test_support {

// The absolute path of `relative` inside tests/data.
QString test_data_path(const QString& relative);

// The bytes of `relative` inside tests/data; a missing or unreadable file fails the running test and
// gives an empty array.
QByteArray test_data(const QString& relative);

// The real-world messages: tests/data/corpus.
QString corpus_dir();

} // namespace test_support
