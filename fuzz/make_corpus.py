#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora under fuzz/corpus/<target>/: recorded server lines and streams for
the IMAP framer and tokenizer, small messages of the kinds Japanese mail takes for the decoder (and the
small messages of tests/data). Run from anywhere; the files are committed, so run it again only after
changing the seeds here."""

import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parent
CRLF = b"\r\n"

IMAP = {
    "greeting": b"* OK [CAPABILITY IMAP4rev1 LITERAL+ STARTTLS AUTH=PLAIN] Dovecot (Debian) ready.\r\n",
    "header_literal": b"* 3 FETCH (UID 42 RFC822.HEADER {9}\r\nFrom: a\r\n)\r\n",
    "body_section": b"* 1 FETCH (UID 1 BODY[HEADER] {4}\r\nX:\r\n)\r\n",
    "empty_literal": b"* 2 FETCH (BODY[] {0}\r\n UID 7)\r\n",
    "literal_with_crlf": b"* 5 FETCH (BODY[] {14}\r\n(\"a\r\n\x01)\r\n{3}\r\n)\r\n",
    "nil": b"* 1 FETCH (X NIL nil NILLY)\r\n",
    "quoted_escapes": b"* LIST () \"/\" \"a \\\"b\\\" \\\\c\"\r\n",
    "quoted_8bit": b"* X \"\" \"\xe8\xab\x8b\"\r\n",
    "permanentflags": b"* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Flags permitted.\r\n",
    "uid_search": b"* SEARCH 3 17 4294967295\r\n",
    "keyword_bracket_flags": b"* FLAGS (\\Answered \\Seen foo[1 [x)\r\n",
    "keyword_bracket_permanentflags": b"* OK [PERMANENTFLAGS (\\Seen foo[1 \\*)] Flags permitted.\r\n",
    "keyword_bracket_fetch": b"* 2 FETCH (UID 5 FLAGS (foo[1 BODY[x) RFC822.SIZE 9 BODY[HEADER] {4}\r\nX:\r\n)\r\n",
    "tagged_ok": b"A0003 OK [READ-ONLY] Examine completed (0.001 + 0.000 secs).\r\n",
    "tagged_no_odd_text": b"A1 NO Can't \"open {5} (mailbox]\r\n",
    "continuation": b"+ Ready for literal data\r\n",
    "odd_spacing": b"*  7   FETCH ( UID  8 )  \r\n",
    "envelope": b"* 1 FETCH (ENVELOPE (NIL \"s\" ((\"N\" NIL \"a\" \"b.example\")) NIL))\r\n",
    "big_number": b"* X 18446744073709551616\r\n",
    "short_literal": b"* 1 FETCH (BODY[] {10}\r\nabc)\r\n",
    "unclosed_code": b"* OK [UIDNEXT 5\r\n",
    "truncated": b"* 1 EXISTS",
    "header_fields": b"* 5 FETCH (UID 10 BODY[HEADER.FIELDS (FROM SUBJECT)] {9}\r\nFrom: a\r\n RFC822.SIZE 44)\r\n",
    "rfc822_header_nil": b"* 9 FETCH (UID 14 RFC822.HEADER NIL BODY[]<0> \"x\")\r\n",
    "capability_lower_case": b"* capability imap4rev1 idle auth=plain\r\n",
    "preauth_code": b"* PREAUTH [CAPABILITY IMAP4rev1] Logged in\r\n",
    "uidnext": b"* OK [UIDNEXT 4392] Predicted next UID\r\n",
    "esearch": b"* ESEARCH (TAG \"A3\") UID ALL 1:3\r\n",
    "session": b"".join([
        b"* OK IMAP4rev1 ready\r\n",
        b"A0001 OK [CAPABILITY IMAP4rev1 IDLE] Logged in\r\n",
        b"* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n",
        b"* 3 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 1797804186] UIDs valid\r\n",
        b"A0002 OK [READ-ONLY] Examine completed.\r\n",
        b"* SEARCH 7 8 9\r\nA0003 OK Search completed.\r\n",
        b"* 1 FETCH (UID 7 BODY[HEADER] {31}\r\nFrom: a@example.jp\r\nSubject: x\r\n\r\n)\r\n",
        b"* 2 FETCH (FLAGS (\\Seen))\r\n",
        b"A0004 OK Fetch completed.\r\n",
        b"* 2 FETCH (UID 8 BODY[] {12}\r\nSubject: y\r\n)\r\nA0005 NO Message unreadable\r\n",
        b"* BYE Logging out\r\nA0006 OK Logout completed.\r\n",
    ]),
}


def mail(text):
    return text.replace(b"\n", CRLF)


MIME = {
    "iso2022jp_plain": mail(
        b"From: =?ISO-2022-JP?B?GyRCO1RFRBsoQg==?= <yamada@example.jp>\n"
        b"Subject: =?ISO-2022-JP?B?GyRCOEBNfTtxGyhC?=\nDate: Mon, 3 Mar 2025 10:00:00 +0900\n"
        b"MIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-2022-JP\n\n\x1b$B%F%9%H\x1b(B\n"),
    "sjis_base64": mail(
        b"From: a@example.jp\nSubject: =?Shift_JIS?B?kL+LgY+R?=\n"
        b"Content-Type: text/plain; charset=Shift_JIS\nContent-Transfer-Encoding: base64\n\nh0CHig==\n"),
    "eucjp_qp": mail(
        b"From: a@example.jp\nSubject: =?EUC-JP?Q?=C6=FC=CB=DC?=\n"
        b"Content-Type: text/plain; charset=euc-jp\nContent-Transfer-Encoding: quoted-printable\n\n"
        b"=C6=FC=CB=DC=\n=B8=EC\n"),
    "utf8_raw_header": mail(
        b"From: \xe5\xb1\xb1\xe7\x94\xb0 <t@example.jp>\nSubject: \xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8\n"
        b"\n\xe6\x97\xa5\xe6\x9c\xac\n"),
    "alternative_html": mail(
        b"From: \"Boss <boss@company.example>\" <x@evil.example>\nSubject: =?UTF-8?Q?=E8=A6=8B_=E7=A9=8D?=\n"
        b"Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain; charset=utf-8\n\n"
        b" \n--b\nContent-Type: text/html; charset=utf-8\n\n<html><body onload=\"x()\"><script>a()</script>"
        b"<p>a &amp; b&nbsp;&hellip;</p><br><div>c</div></body></html>\n--b--\n"),
    "mixed_attachments": mail(
        b"From: a@example.jp\nSubject: files\nContent-Type: multipart/mixed; boundary=\"=_x\"\n\n"
        b"--=_x\nContent-Type: text/plain; charset=iso-2022-jp\n\n\x1b$B$3$s$K$A$O\x1b(B\n"
        b"--=_x\nContent-Type: application/pdf; name=\"=?UTF-8?B?6KaL56mN5pu4LnBkZg==?=\"\n"
        b"Content-Disposition: attachment; filename*=UTF-8''%E8%A6%8B%E7%A9%8D.pdf\n"
        b"Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n"
        b"--=_x\nContent-Type: message/rfc822\nContent-Disposition: attachment\n\n"
        b"Subject: inner\nContent-Type: text/plain\n\ninner body\n--=_x--\n"),
    "unknown_charset": mail(
        b"From: a@example.jp\nSubject: =?x-mystery?B?5pel?=\nContent-Type: text/plain; charset=x-mystery\n\n"
        b"\xe6\x97\xa5\xff\n"),
    "nested_multipart": mail(
        b"Content-Type: multipart/mixed; boundary=a\n\n--a\nContent-Type: multipart/related; boundary=b\n\n"
        b"--b\nContent-Type: multipart/alternative; boundary=c\n\n--c\nContent-Type: text/html\n\n<p>x</p>\n"
        b"--c--\n--b--\n--a--\n"),
    "header_start_bom_blank_line": b"\xef\xbb\xbf \r\n  From: a@example.jp\r\nSubject: x\r\n\r\nbody\r\n",
    "header_bare_cr": b"From: a@example.jp\rSubject: x\r\rbody\r",
    "header_only": mail(b"From: (comment <c@x>) a@example.jp\nSubject: =?utf-8?b?5pel5pys?= =?utf-8?b?6Kqe?=\n"),
    "header_mbox_separator_dropped_line": mail(
        b"From someone Mon Mar  3 10:00:00 2025\n>From other\nX: 1\nnot a field\n From: hidden@x\n"
        b"From: a@example.jp\nSubject: s\n\nbody\n"),
    "header_nul_and_lone_cr": b"Subject: a\x00b\r\n c\nFrom: x@example.jp\r\r\nDate: 3 Mar 2025 10:00 +0900\n\r\n",
    "header_name_cut_off": b"From: a@example.jp\r\nSubject: s\r\nX-Trailer ",
}


def write(target, seeds):
    folder = ROOT / "corpus" / target
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


def main():
    write("imap_tokenizer_fuzz", IMAP)
    mime = {name + ".eml": data for name, data in MIME.items()}
    for eml in sorted((ROOT.parent / "tests" / "data").glob("*.eml")):
        mime[eml.name] = eml.read_bytes()
    write("mime_decode_fuzz", mime)


if __name__ == "__main__":
    main()
