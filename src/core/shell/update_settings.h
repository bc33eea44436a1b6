#pragma once

#include <QString>

// The build's update-check settings. TSUGUMI_UPDATE_CHECK_URL is a configure-time cache setting (empty by
// default, else an https address that CMake has checked); empty switches the check off.
namespace shell {

inline QString update_check_url()
{
    return QStringLiteral(TSUGUMI_UPDATE_CHECK_URL);
}

inline QString app_version()
{
    return QStringLiteral(TSUGUMI_VERSION);
}

} // namespace shell
