/*
 * Passes the process arguments to cli::run and exits with its status.
 */
#include "fetch_command.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return cli::run(QCoreApplication::arguments());
}
