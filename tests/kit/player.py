#!/usr/bin/env python3
"""Stands in for the browser that `make run` opens: given the game's address,
it loads the page, checks that the page is the game's with its token written
in, saves DOCUMENT through the API when one is given, writes what the launcher
then had as the save into RECORD, and quits the launcher.
   DOCUMENT='{"a": 1}' RECORD=file player.py http://127.0.0.1:<port>/
"""
import os
import re
import sys
import urllib.request

url = sys.argv[-1]


def call(path, method="GET", body=None, token=None):
    request = urllib.request.Request(url.rstrip("/") + path, data=body, method=method)
    if token:
        request.add_header("X-Zarn-Token", token)
    with urllib.request.urlopen(request, timeout=10) as reply:
        return reply.read().decode()


page = call("/")
match = re.search(r'window\.ZARN_TOKEN="([0-9a-f]{32})"', page)
title = re.search(r"<title>([^<]*)</title>", page)
if not match:
    sys.exit("player.py: the page carries no token")
token = match.group(1)
if os.environ.get("DOCUMENT"):
    if call("/api/data", "POST", os.environ["DOCUMENT"].encode(), token) != "ok":
        sys.exit("player.py: the save was refused")
with open(os.environ["RECORD"], "w") as record:
    record.write((title.group(1) if title else "") + "\n" + call("/api/data", token=token) + "\n")
call("/api/quit", "POST", b"", token)
