# The Debian package (cpack -G DEB): the installed tree under /usr, its library dependencies worked out
# by dpkg-shlibdeps from the installed programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tsugumipost)
set(CPACK_PACKAGE_VENDOR "TsugumiPost")
set(CPACK_PACKAGE_CONTACT "TsugumiPost <tsugumipost@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Receive-only mail client that keeps mail from permitted senders")
set(CPACK_PACKAGE_DESCRIPTION
    "TsugumiPost reads mail from IMAP accounts and keeps only mail from whitelisted senders or with a\nsubject keyword; it never changes anything on the server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Secret Service that keeps the passwords and the platform plugins are loaded at run time, so
# dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, fonts-noto-cjk, sound-theme-freedesktop")
include(CPack)
