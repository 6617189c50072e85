#!/usr/bin/python3
"""A scripted AI service for the end-to-end test, on 127.0.0.1 only.

Answers Gemini-style (generateContent) and Ollama-style (/api/chat,
/api/generate) requests with a Markdown answer holding a fenced code block,
or with HTTP 500 while the file named by --fail-flag exists. Every request is
appended to --log as one JSON line: method, path, headers, body.
"""
import argparse
import json
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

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
        server.count += 1
        with open(server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": "POST", "path": self.path,
                                  "headers": dict(self.headers.items()), "body": body}) + "\n")
        if os.path.exists(server.fail_flag):
            self.reply(500, {"error": {"code": 500, "message": "scripted failure"}})
            return
        text = ANSWER.format(n=server.count)
        if self.path.startswith("/api/chat"):
            self.reply(200, {"model": "gemma3:27b", "message": {"role": "assistant", "content": text}, "done": True})
        elif self.path.startswith("/api/generate"):
            self.reply(200, {"model": "gemma3:27b", "response": text, "done": True})
        else:
            self.reply(200, {"candidates": [{"content": {"role": "model", "parts": [{"text": text}]}}]})

    def reply(self, status, obj):
        data = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--fail-flag", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.count = 0
    server.log_path = args.log
    server.fail_flag = args.fail_flag
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
