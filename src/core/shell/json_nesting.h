#pragma once

#include <QByteArrayView>

// A bound on how deeply JSON text may nest before it is parsed. The files the program reads nest three
// levels at most, while a hostile one can nest a hundred thousand; nlohmann::json copies, compares and
// writes values recursively, so such a document would exhaust the stack long after parsing succeeded.
namespace shell {

// Far beyond what any settings file of the program holds.
inline constexpr int JSON_MAX_NESTING = 64;

// Whether no point of the text lies inside more than max_depth arrays and objects together. Brackets and
// braces inside strings do not count. The text need not be valid JSON: the scan only bounds what a
// parser would build before it reached the first error.
bool json_nesting_within(QByteArrayView text, int max_depth = JSON_MAX_NESTING);

} // namespace shell
