#!/usr/bin/python3
"""A scripted AI service for the end-to-end test, on 127.0.0.1 only.

Answers Gemini-style (generateContent) and Ollama-style (/api/chat,
/api/generate) requests with a Markdown answer holding a fenced code block,
with HTTP 500 while the file named by --fail-flag exists, and holds its answer
back while the file named by --hold-flag exists (at most 60 s), so that a
request can be caught in flight. Every request is appended to --log as one
JSON line (method, path, headers, body) before it is answered. With --api-key,
a Gemini-style request is refused with 403, as the real service refuses it,
unless it carries that key in its x-goog-api-key header or its key= query.
"""
import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

ANSWER = ("# Answer {n}\n\nThe idea is a **single pass** over the input.\n\n"
          "```cpp\n#include <vector>\nint sum(const std::vector<int> &v) {\n"
          "    int s = 0; // running total\n    for (int x : v) s += x;\n    return s;\n}\n```\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # keep the test's output quiet
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        server = self.server
        with server.lock:
            server.count += 1
            n = server.count
            with open(server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": "POST", "path": self.path,
                                      "headers": dict(self.headers.items()), "body": body}) + "\n")
        deadline = time.monotonic() + 60
        while os.path.exists(server.hold_flag) and time.monotonic() < deadline:
            time.sleep(0.05)
        if os.path.exists(server.fail_flag):
            self.reply(500, {"error": {"code": 500, "message": "scripted failure"}})
            return
        text = ANSWER.replace("{n}", str(n))
        if server.api_key and not self.path.startswith("/api/") and not self.has_key(server.api_key):
            self.reply(403, {"error": {"code": 403, "message": "API key not valid", "status": "PERMISSION_DENIED"}})
            return
        if self.path.startswith("/api/chat"):
            self.reply(200, {"model": "gemma3:27b", "message": {"role": "assistant", "content": text}, "done": True})
        elif self.path.startswith("/api/generate"):
            self.reply(200, {"model": "gemma3:27b", "response": text, "done": True})
        else:
            self.reply(200, {"candidates": [{"content": {"role": "model", "parts": [{"text": text}]}}]})

    def has_key(self, key):
        query = parse_qs(urlsplit(self.path).query)
        return self.headers.get("x-goog-api-key") == key or query.get("key") == [key]

    def reply(self, status, obj):
        data = json.dumps(obj).encode()
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        except OSError:  # the client gave up on this request (undo, a newer request)
            self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--fail-flag", required=True)
    parser.add_argument("--hold-flag", required=True)
    parser.add_argument("--api-key", default="")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.count = 0
    server.lock = threading.Lock()
    server.log_path = args.log
    server.fail_flag = args.fail_flag
    server.hold_flag = args.hold_flag
    server.api_key = args.api_key
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
