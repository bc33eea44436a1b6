#!/usr/bin/env python3
"""Japanese mail for the demo mailbox, built with the standard library's email package.

    demo_mail.py maildir DIR [--to ADDRESS]    writes the first mailbox into the Maildir DIR
    demo_mail.py live N [--to ADDRESS]         writes live message N (1..LIVE_COUNT) to stdout
    demo_mail.py count                         prints the number of live messages

The first mailbox spreads over the last five weeks; each file's modification time is the message's
date, which Dovecot takes as its INTERNALDATE (the date a client's SEARCH SINCE looks at). Live
messages are dated now and are meant for delivery while the program runs. The texts, charsets and
structures are those of everyday Japanese mail: ISO-2022-JP from older mailers, Shift_JIS (with the
Windows extensions such as ① and ㈱) from Outlook, UTF-8 with HTML alternatives from web services,
attachments named in RFC 2231 or RFC 2047 form.
"""

import argparse
import base64
import datetime
import os
import struct
import sys
import zlib
from email import charset as email_charset
from email import encoders
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart
from email.mime.text import MIMEText
from email.utils import format_datetime, formataddr

JST = datetime.timezone(datetime.timedelta(hours=9))
DEFAULT_TO = "demo@tsugumi-demo.example"
RECIPIENT_NAME = "山田 陽子"

# People and services. The permitted ones match the whitelist that the demo's seeding tool writes.
TANAKA = ("田中 美咲", "misaki.tanaka@sakura-shoji.example")
SUZUKI = ("鈴木 健太", "kenta.suzuki@sakura-shoji.example")
SOUMU = ("さくら商事 総務部", "soumu@sakura-shoji.example")
MOTHER = ("山田 和子", "kazuko.yamada@kazoku-mail.example")
BROTHER = ("山田 翔太", "shota.yamada@kazoku-mail.example")
NEWS = ("週刊テック通信", "news@tech-weekly.example")
BANK = ("つぐみ銀行", "info@tsugumi-bank.example")
HANAKO = ("佐藤 花子", "hanako.sato@univ-alumni.example")
# Not permitted: these senders become pending senders, except where the subject carries the keyword.
MATSURI = ("みなと町内会 イベント係", "event@minato-chounai.example")
SHOP = ("激安ショップ", "sale@gekiyasu-shop.example")
DELIVERY = ("配送センター", "no-reply@delivery-notice.example")
ICHIRO = ("高橋 一郎", "ichiro.takahashi@old-friend.example")
SNS = ("つながりSNS", "notify@tsunagari-sns.example")
CONF = ("JP Dev Conference", "info@jpdevconf.example")


def tiny_png(width, height, top, bottom):
    """A vertical gradient from colour top to colour bottom, as PNG bytes."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = bytearray()
    for y in range(height):
        t = y / max(1, height - 1)
        pixel = bytes(round(a + (b - a) * t) for a, b in zip(top, bottom))
        rows += b"\x00" + pixel * width
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows)))
            + chunk(b"IEND", b""))


def tiny_pdf(title):
    """A one-page PDF showing an ASCII title."""
    stream = f"BT /F1 24 Tf 72 720 Td ({title}) Tj ET".encode("ascii")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length " + str(len(stream)).encode() + b" >>\nstream\n" + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def text_part(text, charset, subtype="plain"):
    """A text part as the mailers that use each charset write it."""
    if charset == "iso-2022-jp":
        # 7bit ISO-2022-JP, the traditional form of Japanese mail.
        return MIMEText(text, subtype, "iso-2022-jp")
    if charset == "shift_jis":
        # Outlook labels its Windows code page "Shift_JIS" and sends it in base64.
        part = MIMENonMultipart("text", subtype, charset="Shift_JIS")
        part.set_payload(base64.encodebytes(text.encode("cp932")).decode("ascii"))
        part["Content-Transfer-Encoding"] = "base64"
        return part
    if charset == "utf-8-qp":
        utf8 = email_charset.Charset("utf-8")
        utf8.body_encoding = email_charset.QP
        return MIMEText(text, subtype, utf8)
    return MIMEText(text, subtype, "utf-8")


def attachment(spec):
    name, kind, data, naming = spec
    main, sub = kind.split("/")
    if main == "text":
        part = MIMEBase(main, sub, charset="Shift_JIS")
        part.set_payload(data)
        encoders.encode_base64(part)
    else:
        part = MIMEApplication(data, sub) if main == "application" else MIMEBase(main, sub)
        if main != "application":
            part.set_payload(data)
            encoders.encode_base64(part)
    if naming == "rfc2047":
        # The older form many Japanese mailers still send: an encoded word inside the quoted name.
        encoded = Header(name, "iso-2022-jp").encode()
        part.add_header("Content-Disposition", "attachment", filename=encoded)
        part.set_param("name", encoded)
    else:
        part.add_header("Content-Disposition", "attachment", filename=("utf-8", "", name))
    return part


def build(mail, to_address, when, number):
    charset = mail["charset"]
    body = text_part(mail["text"], charset)
    if mail.get("html"):
        alternative = MIMEMultipart("alternative")
        alternative.attach(body)
        alternative.attach(text_part(mail["html"], charset, "html"))
        body = alternative
    if mail.get("attachments"):
        mixed = MIMEMultipart("mixed")
        mixed.attach(body)
        for spec in mail["attachments"]:
            mixed.attach(attachment(spec))
        message = mixed
    else:
        message = body
    header_charset = "iso-2022-jp" if charset in ("iso-2022-jp", "shift_jis") else "utf-8"
    # The MIME classes give every part its own MIME-Version; a mail program writes it once, at the top.
    for part in message.walk():
        del part["MIME-Version"]
    content = [(key, value) for key, value in message.items()]
    for key, _ in content:
        del message[key]
    name, address = mail["from"]
    message["From"] = formataddr((name, address), charset=header_charset)
    message["To"] = formataddr((RECIPIENT_NAME, to_address), charset=header_charset)
    message["Subject"] = Header(mail["subject"], header_charset)
    message["Date"] = format_datetime(when)
    domain = address.split("@", 1)[1]
    message["Message-ID"] = f"<{int(when.timestamp())}.{number}.demo@{domain}>"
    if mail.get("mailer"):
        message["X-Mailer"] = mail["mailer"]
    message["MIME-Version"] = "1.0"
    for key, value in content:
        message[key] = value
    return message.as_bytes(policy=message.policy.clone(linesep="\r\n"))


def newsletter(issue, headline, items):
    rows = "".join(
        f'<tr><td style="padding:10px 0;border-bottom:1px solid #e5e7eb;">'
        f'<p style="margin:0;font-size:15px;font-weight:bold;color:#1f2937;">{title}</p>'
        f'<p style="margin:4px 0 0 0;color:#4b5563;">{summary}</p></td></tr>'
        for title, summary in items)
    html = f"""<html><body style="margin:0;background:#f3f4f6;">
<table width="100%" cellpadding="0" cellspacing="0" bgcolor="#f3f4f6"><tr><td align="center">
<table width="560" cellpadding="16" cellspacing="0" bgcolor="#ffffff">
<tr><td bgcolor="#0f766e" style="color:#ffffff;">
<p style="margin:0;font-size:12px;color:#ccfbf1;">週刊テック通信 第{issue}号</p>
<h1 style="margin:4px 0 0 0;font-size:22px;color:#ffffff;">{headline}</h1></td></tr>
<tr><td><p style="color:#374151;">山田 陽子 様、今週の注目ニュースをお届けします。</p>
<table width="100%" cellpadding="0" cellspacing="0">{rows}</table>
<p style="margin-top:16px;"><a href="https://tech-weekly.example/issues/{issue}"
 style="color:#0f766e;font-weight:bold;">ウェブ版で読む →</a></p></td></tr>
<tr><td bgcolor="#f9fafb" style="font-size:11px;color:#6b7280;">
配信停止は <a href="https://tech-weekly.example/unsubscribe" style="color:#6b7280;">こちら</a> から。
発行：テック通信編集部</td></tr>
</table></td></tr></table></body></html>"""
    text = f"週刊テック通信 第{issue}号\n{headline}\n\n" + "\n\n".join(
        f"■ {title}\n{summary}" for title, summary in items) + \
        f"\n\nウェブ版: https://tech-weekly.example/issues/{issue}\n配信停止: https://tech-weekly.example/unsubscribe\n"
    return text, html


def bank_notice(title, lines):
    cells = "".join(
        f'<tr><td bgcolor="#f8fafc" style="padding:6px 10px;color:#475569;">{k}</td>'
        f'<td style="padding:6px 10px;color:#0f172a;font-weight:bold;">{v}</td></tr>' for k, v in lines)
    html = f"""<html><body>
<table width="520" cellpadding="12" cellspacing="0" style="border:1px solid #cbd5e1;">
<tr><td bgcolor="#1e3a8a" style="color:#ffffff;font-size:16px;font-weight:bold;">つぐみ銀行　{title}</td></tr>
<tr><td><p>山田 陽子 様</p><p>いつもつぐみ銀行をご利用いただき、誠にありがとうございます。<br>
以下の内容を承りましたのでお知らせいたします。</p>
<table cellpadding="0" cellspacing="1" bgcolor="#e2e8f0" width="100%">{cells}</table>
<p style="font-size:12px;color:#64748b;">お心当たりのない場合は、カード裏面の番号までお電話ください。<br>
※本メールは送信専用です。</p></td></tr></table></body></html>"""
    text = f"山田 陽子 様\n\nいつもつぐみ銀行をご利用いただき、誠にありがとうございます。\n" \
           f"以下の内容を承りましたのでお知らせいたします。\n\n" + \
           "\n".join(f"　{k}：{v}" for k, v in lines) + \
           "\n\nお心当たりのない場合は、カード裏面の番号までお電話ください。\n※本メールは送信専用です。\n"
    return text, html


def first_mailbox():
    """(days ago, hour, minute, mail) in date order."""
    n112 = newsletter(112, "生成AIとプライバシー、各社の新方針", [
        ("大手クラウド3社が学習データの扱いを改定", "利用者が入力したデータを既定で学習に使わない設定が広がっています。"),
        ("国内スタートアップの資金調達、前年比2割増", "AI関連が全体の4割を占め、地方拠点の企業も目立ちました。"),
        ("今週のツール：Markdownで書ける表計算", "関数もグラフも記法だけで。チームでの共有にも対応。")])
    n113 = newsletter(113, "持ち歩きノートPCの選び方", [
        ("軽さか、電池か", "1kgを切る機種と、20時間駆動の機種を比べました。"),
        ("USB-C充電器は何W必要？", "65Wあれば大半のノートPCを充電できます。"),
        ("読者アンケートの結果", "在宅勤務は週2〜3日が最多、モニター2枚派が6割。")])
    n114 = newsletter(114, "パスワードのない世界へ：パスキー入門", [
        ("パスキーとは何か", "端末の指紋や顔認証でログイン。フィッシングに強い仕組みです。"),
        ("対応サービスが100を突破", "銀行や通販でも導入が進んでいます。"),
        ("家族の端末はどうする？", "共有端末での設定のコツをまとめました。")])
    n115 = newsletter(115, "親子で楽しむプログラミング", [
        ("小学生向けビジュアル言語の比較", "ブロックを並べるだけで、ゲームもロボットも動かせます。"),
        ("親子で作る天気予報ボット", "公開データを使って、明日の傘の要否を教えてくれます。"),
        ("イベント情報", "全国12都市でワークショップを開催します。")])
    card1 = bank_notice("カードご利用のお知らせ", [
        ("ご利用先", "ツグミ書店 オンライン"), ("ご利用金額", "3,960円"), ("お支払方法", "1回払い")])
    transfer = bank_notice("お振込受付のお知らせ", [
        ("受付番号", "A-0042"), ("お振込先", "サクラ電力（カ"), ("お振込金額", "8,420円")])
    card2 = bank_notice("カードご利用のお知らせ", [
        ("ご利用先", "みなと駅前 カフェ"), ("ご利用金額", "1,280円"), ("お支払方法", "1回払い")])
    soumu_text = ("社員各位\n\n総務部よりお知らせします。\n\n下記の日程で社内システムのメンテナンスを行います。"
                  "\n作業中は勤怠システムと経費精算システムがご利用いただけません。\n\n"
                  "　日時：今週土曜日 9:00〜18:00\n　対象：勤怠システム、経費精算システム\n\n"
                  "ご不便をおかけしますが、ご協力をお願いいたします。\n\nさくら商事株式会社 総務部\n")
    soumu_html = ("<html><body><p>社員各位</p><p>総務部よりお知らせします。</p>"
                  "<p>下記の日程で社内システムのメンテナンスを行います。<br>"
                  "作業中は<b>勤怠システム</b>と<b>経費精算システム</b>がご利用いただけません。</p>"
                  '<table cellpadding="6" cellspacing="0" style="border:1px solid #d1d5db;">'
                  '<tr><td bgcolor="#fef3c7">日時</td><td>今週土曜日 9:00〜18:00</td></tr>'
                  '<tr><td bgcolor="#fef3c7">対象</td><td>勤怠システム、経費精算システム</td></tr></table>'
                  "<p>ご不便をおかけしますが、ご協力をお願いいたします。</p>"
                  '<p style="color:#6b7280;">さくら商事株式会社 総務部</p></body></html>')
    shop_html = ('<html><body bgcolor="#fff7ed"><h1 style="color:#dc2626;">★本日限り★ 全品50%OFF！</h1>'
                 '<p style="font-size:16px;">今すぐ <a href="https://gekiyasu-shop.example/sale">こちら</a> '
                 "から！在庫がなくなり次第終了です。</p></body></html>")
    sns_html = ('<html><body><p><b>3人</b>があなたをフォローしました。</p>'
                '<p><a href="https://tsunagari-sns.example/">アプリで確認する</a></p></body></html>')
    estimate_csv = ("品目,数量,単価,金額\r\n業務用コピー用紙 A4,20,2800,56000\r\n"
                    "トナーカートリッジ（黒）,4,9800,39200\r\n合計,,,95200\r\n").encode("cp932")
    invoice_csv = ("内容,金額\r\n出張旅費精算,18400\r\n会議室利用料,12000\r\n"
                   "合計,30400\r\n").encode("cp932")
    return [
        (34, 9, 12, {"from": TANAKA, "charset": "iso-2022-jp", "mailer": "Becky! ver. 2.81",
                     "subject": "【定例】来週の会議日程について",
                     "text": "山田さん\n\nお疲れさまです。田中です。\n\n来週の定例会議ですが、火曜日の14時からに"
                             "変更になりました。\n場所はいつもの第2会議室です。\n\n議題：\n・今期の進捗確認\n"
                             "・新規取引先の件\n\n資料は前日までに共有します。\nよろしくお願いします。\n\n田中 美咲\n"
                             "さくら商事株式会社 営業部\n"}),
        (33, 18, 40, {"from": TANAKA, "charset": "utf-8-qp", "subject": "Re: 【定例】来週の会議日程について",
                      "text": "山田さん\n\n早速のご返信ありがとうございます。\n火曜14時で確定とします。\n\n"
                              "> 了解しました。資料の件、私からも一点追加させてください。\n\n"
                              "追加の議題も承知しました。\n\n田中\n"}),
        (32, 11, 5, {"from": SUZUKI, "charset": "shift_jis", "mailer": "Microsoft Outlook 16.0",
                     "subject": "お見積書送付のご案内（消耗品）",
                     "text": "山田様\n\nいつもお世話になっております。\n㈱さくら商事の鈴木です。\n\n"
                             "ご依頼いただいておりました消耗品のお見積書をお送りいたします。\n\n"
                             "①業務用コピー用紙 A4　20箱\n②トナーカートリッジ（黒）　4本\n\n"
                             "詳細は添付のPDFと明細をご確認ください。\n有効期限は発行日より30日間です。\n\n"
                             "何卒よろしくお願い申し上げます。\n\n鈴木 健太\n",
                     "attachments": [("お見積書_消耗品.pdf", "application/pdf",
                                      tiny_pdf("Estimate"), "rfc2047"),
                                     ("見積明細.csv", "text/csv", estimate_csv, "rfc2231")]}),
        (30, 20, 15, {"from": MOTHER, "charset": "iso-2022-jp", "subject": "週末の予定",
                      "text": "陽子へ\n\n今度の日曜日、お父さんとそっちに行こうと思います。\n"
                              "お昼ごはんは一緒に食べましょう。\n\n何か持っていくものがあったら教えてね。\n\n母より\n"}),
        (28, 8, 30, {"from": NEWS, "charset": "utf-8", "subject": "週刊テック通信 第112号：生成AIとプライバシー",
                     "text": n112[0], "html": n112[1]}),
        (27, 13, 2, {"from": SHOP, "charset": "shift_jis", "subject": "★本日限り★全品50%OFFセール開催中",
                     "text": "本日限りの大セール！今すぐアクセス！\nhttps://gekiyasu-shop.example/sale\n",
                     "html": shop_html}),
        (26, 10, 45, {"from": SOUMU, "charset": "utf-8", "subject": "社内システムメンテナンスのお知らせ",
                      "text": soumu_text, "html": soumu_html}),
        (24, 21, 10, {"from": BANK, "charset": "iso-2022-jp", "subject": "【つぐみ銀行】カードご利用のお知らせ",
                      "text": card1[0]}),
        (23, 15, 20, {"from": ICHIRO, "charset": "iso-2022-jp", "subject": "久しぶり！",
                      "text": "陽子さん\n\nご無沙汰しています、高橋です。\n来月そちらに出張で行くので、"
                              "もし時間があればご飯でもどうですか？\n\n高橋 一郎\n"}),
        (21, 8, 30, {"from": NEWS, "charset": "utf-8", "subject": "週刊テック通信 第113号：持ち歩きノートPCの選び方",
                     "text": n113[0], "html": n113[1]}),
        (20, 16, 48, {"from": SUZUKI, "charset": "iso-2022-jp", "subject": "請求書（先月分）のご確認をお願いします",
                      "text": "山田様\n\nお世話になっております。鈴木です。\n\n先月分の請求明細を添付いたします。"
                              "\nご確認のほど、よろしくお願いいたします。\n\n鈴木\n",
                      "attachments": [("請求明細_先月分.csv", "text/csv", invoice_csv, "rfc2047")]}),
        (19, 19, 5, {"from": BROTHER, "charset": "utf-8", "subject": "運動会の写真送るね📷",
                     "text": "姉ちゃん\n\n昨日の運動会の写真です！\nはるとがリレーで1位になったよ🏃‍♂️🥇\n\n翔太\n",
                     "attachments": [("運動会.png", "image/png",
                                      tiny_png(160, 100, (96, 165, 250), (34, 197, 94)), "rfc2231")]}),
        (17, 12, 0, {"from": DELIVERY, "charset": "utf-8", "subject": "お荷物のお届けについて（不在連絡）",
                     "text": "お客様宛にお荷物のお届けにあがりましたが、不在のため持ち帰りました。\n"
                             "下記より再配達をご依頼ください。\nhttps://delivery-notice.example/re\n"}),
        (16, 9, 30, {"from": BANK, "charset": "shift_jis", "subject": "【つぐみ銀行】お振込受付のお知らせ",
                     "text": transfer[0], "html": transfer[1]}),
        (15, 14, 10, {"from": HANAKO, "charset": "utf-8", "subject": "同窓会のご案内",
                      "text": "陽子さん\n\nこんにちは、佐藤です。\n久しぶりに、ゼミの同窓会を開くことになりました。\n\n"
                              "　日時：土曜日 18時〜（日にちは案内状をご覧ください）\n　場所：みなと駅前の和食店「つぐみ亭」\n\n"
                              "案内状を添付しますので、出欠を今月中に教えてください。\n楽しみにしています！\n\n佐藤 花子\n",
                      "attachments": [("同窓会案内状.pdf", "application/pdf", tiny_pdf("Reunion"), "rfc2231")]}),
        (14, 8, 30, {"from": NEWS, "charset": "utf-8", "subject": "週刊テック通信 第114号：パスキー入門",
                     "text": n114[0], "html": n114[1]}),
        (13, 11, 25, {"from": SNS, "charset": "utf-8", "subject": "新しいフォロワーがいます",
                      "text": "3人があなたをフォローしました。\nhttps://tsunagari-sns.example/\n", "html": sns_html}),
        (12, 17, 30, {"from": MATSURI, "charset": "iso-2022-jp", "subject": "【ツグミ】町内清掃のボランティア募集",
                      "text": "みなと町内会の皆さま\n\n来月の第1日曜日に、みなと公園と川沿いの清掃を行います。\n"
                              "受付、道具の貸し出し、ごみの分別のお手伝いを募集しています。\n\n"
                              "　時間：9時〜11時（小雨決行）\n　集合：みなと公園 テント前\n\n"
                              "ご協力いただける方はこのメールにご返信ください。\n\nみなと町内会 イベント係\n"}),
        (10, 10, 0, {"from": TANAKA, "charset": "utf-8", "subject": "打ち合わせ資料の共有",
                     "text": "山田さん\n\n昨日の打ち合わせのホワイトボードを写真で共有します。\n"
                             "次回までに各自のタスクを確認しておいてください。\n\n田中\n",
                     "attachments": [("ホワイトボード.png", "image/png",
                                      tiny_png(200, 120, (248, 250, 252), (203, 213, 225)), "rfc2231")]}),
        (9, 20, 40, {"from": MOTHER, "charset": "shift_jis", "subject": "お米届いた？",
                     "text": "陽子へ\n\nおじいちゃんの田んぼのお米、送りました。\n届いたら連絡ちょうだいね。\n"
                             "新米じゃないけど、おいしいよ。\n\n母\n"}),
        (8, 13, 15, {"from": SHOP, "charset": "shift_jis", "subject": "【最終日】まだ間に合う！人気商品が大特価",
                     "text": "セール最終日です！\nhttps://gekiyasu-shop.example/last\n", "html": shop_html}),
        (7, 8, 30, {"from": NEWS, "charset": "utf-8", "subject": "週刊テック通信 第115号：親子で楽しむプログラミング",
                    "text": n115[0], "html": n115[1]}),
        (5, 22, 5, {"from": BANK, "charset": "iso-2022-jp", "subject": "【つぐみ銀行】カードご利用のお知らせ",
                    "text": card2[0], "html": card2[1]}),
        (3, 10, 30, {"from": CONF, "charset": "utf-8", "subject": "【参加登録受付中】JP Dev Conference 東京",
                     "text": "JP Dev Conference 東京 の参加登録を受け付けています。\n"
                             "Early bird tickets are available until the end of this month.\n"}),
        (1, 9, 50, {"from": SUZUKI, "charset": "shift_jis", "subject": "【ご確認】会議室予約の変更について",
                    "text": "山田様\n\n鈴木です。\n明日の打ち合わせですが、会議室が第3会議室に変更となりました。\n"
                            "お手数ですが、ご確認をお願いいたします。\n\n鈴木\n"}),
        (0, 8, 5, {"from": HANAKO, "charset": "iso-2022-jp", "subject": "Re: 同窓会のご案内",
                   "text": "陽子さん\n\n出席のご連絡ありがとう！\n当日会えるのを楽しみにしています。\n\n花子\n"}),
    ]


def live_mail():
    transfer = bank_notice("お振込受付のお知らせ", [
        ("受付番号", "A-0107"), ("お振込先", "ミナト水道局"), ("お振込金額", "4,180円")])
    return [
        {"from": TANAKA, "charset": "iso-2022-jp", "subject": "【至急】明日の会議は10時からに変更です",
         "text": "山田さん\n\n急ですみません。\n明日の会議ですが、先方の都合で10時開始に変わりました。\n"
                 "場所は変わらず第2会議室です。\n\n田中\n"},
        {"from": MOTHER, "charset": "utf-8", "subject": "今夜の夕飯",
         "text": "陽子へ\n\n今日は肉じゃがを作りすぎたので、帰りに寄ってね。\n\n母\n"},
        {"from": DELIVERY, "charset": "utf-8", "subject": "【重要】再配達のご依頼をお待ちしています",
         "text": "お荷物をお預かりしています。\n保管期限が近づいています。\nhttps://delivery-notice.example/re\n"},
        {"from": BANK, "charset": "shift_jis", "subject": "【つぐみ銀行】お振込受付のお知らせ",
         "text": transfer[0], "html": transfer[1]},
    ]


def dated(now, days_ago, hour, minute, number):
    """The time days_ago days before now at hour:minute in Japan; never later than a few minutes ago."""
    local_now = now.astimezone(JST)
    when = (local_now - datetime.timedelta(days=days_ago)).replace(hour=hour, minute=minute, second=number % 60,
                                                                   microsecond=0)
    latest = local_now - datetime.timedelta(minutes=5 + number)
    return min(when, latest)


def write_maildir(directory, to_address):
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(directory, sub), exist_ok=True)
    now = datetime.datetime.now(JST)
    pid = os.getpid()
    written = 0
    for number, (days_ago, hour, minute, mail) in enumerate(first_mailbox(), 1):
        when = dated(now, days_ago, hour, minute, number)
        data = build(mail, to_address, when, number)
        stamp = int(when.timestamp())
        # Dovecot numbers new files in the order of the time their names begin with.
        name = f"{stamp}.M{number:06d}P{pid}.tsugumi-demo,S={len(data)}:2,"
        path = os.path.join(directory, "cur", name)
        with open(path, "wb") as out:
            out.write(data)
        os.utime(path, (stamp, stamp))
        written += 1
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    maildir = sub.add_parser("maildir")
    maildir.add_argument("directory")
    maildir.add_argument("--to", default=DEFAULT_TO)
    live = sub.add_parser("live")
    live.add_argument("number", type=int)
    live.add_argument("--to", default=DEFAULT_TO)
    sub.add_parser("count")
    args = parser.parse_args()
    if args.command == "maildir":
        count = write_maildir(args.directory, args.to)
        print(f"{count} messages written to {args.directory}", file=sys.stderr)
    elif args.command == "live":
        mails = live_mail()
        if not 1 <= args.number <= len(mails):
            parser.error(f"live messages are numbered 1 to {len(mails)}")
        now = datetime.datetime.now(JST).replace(microsecond=0)
        sys.stdout.buffer.write(build(mails[args.number - 1], args.to, now, 100 + args.number))
    else:
        print(len(live_mail()))


if __name__ == "__main__":
    main()
