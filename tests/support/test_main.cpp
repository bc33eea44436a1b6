#include <QCoreApplication>
#include <gtest/gtest.h>

// Core tests need a QCoreApplication (the credential store and sockets rely on it) but no event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
