#!/usr/bin/env python3
"""Reads every article of one group over a plain NNTP connection, joins the posts whose subjects
end in "(k/N)" in part order and decodes them with binascii. Writes each decoded file into OUT as
<n>.bin and prints a JSON list: one entry per post with its subject base, the part markers in the
order the articles came, the name of its "begin" line, the file written and the headers of its
first part."""
import binascii
import json
import os
import re
import socket
import sys

host, port, group, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
conn = socket.create_connection((host, port), timeout=20)
stream = conn.makefile('rwb')


def status():
    return stream.readline().decode('utf-8', 'replace').rstrip('\r\n')


def command(text):
    stream.write(text.encode('utf-8') + b'\r\n')
    stream.flush()
    return status()


def data_lines():
    lines = []
    while True:
        line = stream.readline()
        if not line:
            sys.exit('connection closed inside a reply')
        line = line.rstrip(b'\r\n')
        if line == b'.':
            return lines
        if line.startswith(b'.'):
            line = line[1:]
        lines.append(line)


status()
command('MODE READER')
reply = command('GROUP ' + group).split()
if reply[0] != '211':
    sys.exit('GROUP: ' + ' '.join(reply))
low, high = int(reply[2]), int(reply[3])
posts = {}
order = []
for number in range(low, high + 1):
    if not command('ARTICLE %d' % number).startswith('220'):
        continue
    lines = data_lines()
    blank = lines.index(b'')
    headers = {}
    for h in lines[:blank]:
        name, _, value = h.decode('utf-8').partition(': ')
        headers.setdefault(name, value)
    match = re.fullmatch(r'(.*) \((\d+)/(\d+)\)', headers.get('Subject', ''))
    if not match:
        continue
    base = match.group(1)
    if base not in posts:
        posts[base] = {'parts': [], 'headers': headers}
        order.append(base)
    posts[base]['parts'].append((int(match.group(2)), match.group(2) + '/' + match.group(3), lines[blank + 1:]))
command('QUIT')

result = []
for i, base in enumerate(order):
    post = posts[base]
    text = [line for _, _, body in sorted(post['parts'], key=lambda p: p[0]) for line in body]
    begin = next(k for k, line in enumerate(text) if line.startswith(b'begin '))
    name = text[begin].split(b' ', 2)[2].decode('utf-8')
    data = bytearray()
    for line in text[begin + 1:]:
        if line == b'end':
            break
        if line:
            data += binascii.a2b_uu(line)
    path = os.path.join(out, '%d.bin' % i)
    with open(path, 'wb') as f:
        f.write(data)
    result.append({'base': base, 'markers': [m for _, m, _ in post['parts']], 'name': name, 'file': path,
                   'from': post['headers'].get('From', ''), 'poster': post['headers'].get('X-NewsPoster', '')})
print(json.dumps(result))
