/*
 * Redirects the process-wide APPDATA to a temporary directory and creates the store's database
 * there before each fixture test.
 */
#include "support/temp_data_dir.h"

#include "store/schema.h"

namespace test_support {

TempDataDir::TempDataDir()
    : m_previous(qgetenv("APPDATA"))
    , m_had_previous(qEnvironmentVariableIsSet("APPDATA"))
{
    qputenv("APPDATA", m_dir.path().toUtf8());
}

TempDataDir::~TempDataDir()
{
    // An unset variable and an empty one both read back as an empty array, so the flag tells them
    // apart.
    if (m_had_previous)
        qputenv("APPDATA", m_previous);
    else
        qunsetenv("APPDATA");
}

void StoreTest::SetUp()
{
    ASSERT_TRUE(m_data.path().size() > 0);
    store::initialize_db();
}

} // namespace test_support
