#!/usr/bin/env python3
"""Puts the sources of one target into unity batches whose files declare no
file-local name twice.

A unity batch compiles several .cpp files as one, so two files that each
define, say, `namespace { int HexValue(char); }` no longer build together.
This script reads the names that each file keeps to itself (members of an
unnamed namespace, `static` functions and variables, classes defined in the
.cpp, file-scope `using X =`) and fills batches of at most N files so that
no batch holds one name twice. The parse is rough by design: it sees names,
not meaning, and errs on the side of a false clash (which only costs a
batch).

usage: unity_groups.py BATCH_SIZE MANIFEST
MANIFEST has one line "TARGET|SOURCE_DIR|FILE" per source; the script prints
one line "SOURCE_DIR|GROUP|FILE" per file, GROUP being TARGET_ and a number.
"""
import os
import re
import sys

KEYWORDS = set("""
alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class
concept const consteval constexpr constinit const_cast continue co_await co_return
co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept
nullptr operator private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void
volatile wchar_t while final override std size_t uint8_t uint16_t uint32_t uint64_t
int8_t int16_t int32_t int64_t
""".split())

TOKEN = re.compile(r'R"([^(\s]*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|'
                   r'//[^\n]*|/\*(?:.|\n)*?\*/|^[ \t]*#(?:\\\n|[^\n])*|'
                   r'[A-Za-z_][A-Za-z0-9_]*|::|\S', re.M)


def tokens(text):
    for m in TOKEN.finditer(text):
        t = m.group(0)
        if t.startswith(('//', '/*')):
            continue
        if t.lstrip().startswith('#'):
            # A macro defined in the file stays defined for the files after it.
            d = re.match(r'\s*#\s*define\s+([A-Za-z_]\w*)', t)
            if d:
                yield ('macro', d.group(1))
            continue
        if t[0] in '"\'' or t.startswith('R"'):
            yield ('lit', '""')
            continue
        yield ('tok', t)


def is_macro_like(name):
    return name.upper() == name


def declared_name(stmt):
    """The name a namespace-scope declaration (a token list) introduces."""
    toks = list(stmt)
    # Leading template<...> heads.
    while toks and toks[0] == 'template':
        depth, i = 0, 1
        while i < len(toks):
            if toks[i] == '<':
                depth += 1
            elif toks[i] == '>':
                depth -= 1
                if depth == 0:
                    break
            i += 1
        toks = toks[i + 1:]
    if not toks:
        return None
    if re.match(r'[A-Za-z_]', toks[0]) and is_macro_like(toks[0]):
        return None  # TEST_F(...), Q_DECLARE_METATYPE(...)
    if toks[0] in ('using',):
        if len(toks) > 2 and toks[1] != 'namespace' and toks[2] == '=':
            return toks[1]
        return None
    if toks[0] in ('namespace', 'extern', 'friend', 'static_assert', 'typedef'):
        if toks[0] == 'typedef':
            idents = [t for t in toks if re.match(r'[A-Za-z_]\w*$', t)]
            return idents[-1] if idents else None
        return None
    for i, t in enumerate(toks):
        if t in ('struct', 'class', 'union', 'enum'):
            j = i + 1
            if j < len(toks) and toks[j] in ('class', 'struct'):
                j += 1
            while j < len(toks) and toks[j] in ('alignas',):
                j += 1
            if j < len(toks) and re.match(r'[A-Za-z_]\w*$', toks[j]) and toks[j] not in KEYWORDS:
                # A definition, or a variable of an elaborated type.
                k = j + 1
                if k < len(toks) and toks[k] in ('{', ':', 'final', ';'):
                    return toks[j]
                break
            break
        if t in ('(', '=', '[', '{', ';'):
            break
    # A function or a variable: the last name before the first of ( = [ { ;
    depth = 0
    prev = None
    for i, t in enumerate(toks):
        if t == '<':
            depth += 1
        elif t == '>' and depth:
            depth -= 1
        elif depth == 0 and t in ('(', '=', '[', '{', ';', ':'):
            if t == ':' and prev is None:
                continue
            break
        elif depth == 0 and re.match(r'[A-Za-z_]\w*$', t) and t not in KEYWORDS:
            if i > 0 and toks[i - 1] == '::':
                prev = None  # Qualified: a member or another namespace's name.
                continue
            prev = t
        elif t == 'operator':
            return None
    return prev


def local_names(text, every=False):
    names, macros = set(), set()
    toks = []
    for kind, t in tokens(text):
        if kind == 'macro':
            macros.add(t)
        else:
            toks.append(t)
    n = len(toks)

    def skip_group(i):
        """Index after the brace group that starts at toks[i] == '{'."""
        depth = 0
        while i < n:
            if toks[i] == '{':
                depth += 1
            elif toks[i] == '}':
                depth -= 1
                if depth == 0:
                    return i + 1
            i += 1
        return n

    stack = []  # one entry per open namespace: True when it is unnamed
    stmt = []
    parens = 0
    init = False  # an '=' outside parentheses: the braces that follow hold a value
    i = 0
    while i < n:
        t = toks[i]
        if parens == 0 and not stmt and t == 'namespace':
            # namespace [a::b] {   or  namespace x = y;
            j = i + 1
            named = False
            while j < n and toks[j] not in ('{', ';', '='):
                named = True
                j += 1
            if j < n and toks[j] == '{':
                stack.append(not named)
                i = j + 1
                continue
            while j < n and toks[j] != ';':
                j += 1
            i = j + 1
            continue
        if parens == 0 and stmt == ['extern', '""'] and t == '{':
            stack.append(False)
            stmt = []
            i += 1
            continue
        if t == '(':
            parens += 1
        elif t == ')':
            parens = max(0, parens - 1)
        if parens > 0:
            stmt.append(t)
            i += 1
            continue
        if t == '{':
            local = any(stack) or 'static' in stmt[:3]
            is_class = any(x in ('struct', 'class', 'union', 'enum') for x in stmt[:6])
            if init:
                stmt.append('{}')  # an initializer: the statement goes on to ';'
                i = skip_group(i)
                continue
            decl = declared_name(stmt)
            if decl and (every or local or is_class):
                names.add(decl)
            i = skip_group(i)
            stmt = [] if not is_class else ['}']
            init = False
            continue
        if t == '}':
            if stack:
                stack.pop()
            stmt = []
            init = False
            i += 1
            continue
        if t == ';':
            forward = any(x in ('struct', 'class', 'union', 'enum') for x in stmt[:8]) and '=' not in stmt
            if stmt and stmt[0] != '}' and not forward:
                decl = declared_name(stmt)
                if decl and (every or any(stack) or 'static' in stmt[:3]):
                    names.add(decl)
            stmt = []
            init = False
            i += 1
            continue
        if t == '=':
            init = True
        stmt.append(t)
        i += 1
    return names | {'#' + m for m in macros}


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
_header_cache = {}
_closure_cache = {}
_signature_cache = {}


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def project_includes(path, text):
    for inc in INCLUDE.findall(text):
        for base in (os.path.dirname(path), os.path.join(ROOT, 'src'), os.path.join(ROOT, 'tests')):
            cand = os.path.normpath(os.path.join(base, inc))
            if os.path.isfile(cand):
                yield cand
                break


def header_closure(path, text):
    """The project headers a file reads, directly or through others."""
    seen = set()
    todo = list(project_includes(path, text))
    while todo:
        h = todo.pop()
        if h in seen:
            continue
        seen.add(h)
        if h not in _closure_cache:
            _closure_cache[h] = list(project_includes(h, read(h)))
        todo.extend(_closure_cache[h])
    return seen


def signature(path):
    """(name, where declared) pairs a file brings into a batch: its own
    file-local names, and every namespace-scope name of the project headers
    it reads. One name from two places cannot share a batch: a file-local Q()
    next to a header's Q() becomes ambiguous, two headers' structs collide."""
    if path in _signature_cache:
        return _signature_cache[path]
    text = read(path)
    sig = {(n, path) for n in local_names(text)}
    for h in header_closure(path, text):
        if h not in _header_cache:
            _header_cache[h] = local_names(read(h), every=True)
        sig.update((n, h) for n in _header_cache[h])
    _signature_cache[path] = sig
    return sig


SOURCE = re.compile(r'\.(c|cc|cpp|cxx)$')

# Pairs of headers that declare one name and that some one file of the
# project reads together: the name is then an overload or a second
# declaration of one thing, and the two headers can share a batch (one file
# already compiles with both). Filled by main() before grouping.
_compatible = set()


def note_compatible(sig):
    places = {}
    for n, where in sig:
        if not SOURCE.search(where):
            places.setdefault(n, []).append(where)
    for n, hs in places.items():
        for a in hs:
            for b in hs:
                if a != b:
                    _compatible.add((n, a, b))


def clashes(names, sig):
    for n, where in sig:
        for other in names.get(n, ()):
            if other == where:
                continue
            # A name a .cpp keeps to itself meets the same name from elsewhere.
            if SOURCE.search(other) or SOURCE.search(where):
                return True
            # Two headers that no one file reads together.
            if (n, other, where) not in _compatible:
                return True
    return False


def group(size, prefix, paths, out, taken):
    groups = []  # [{name: {where}}, count]
    for path in paths:
        if path in taken:
            continue
        sig = signature(path)
        for gi, g in enumerate(groups):
            if g[1] < size and not clashes(g[0], sig):
                break
        else:
            gi = len(groups)
            groups.append([{}, 0])
        g = groups[gi]
        for n, where in sig:
            g[0].setdefault(n, set()).add(where)
        g[1] += 1
        taken.add(path)
        out.append((f'{prefix}{gi}', path))


def main():
    size = int(sys.argv[1])
    targets = {}  # target -> (source folder, [files]), in manifest order
    with open(sys.argv[2], encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            target, srcdir, path = line.split('|', 2)
            targets.setdefault(target, (srcdir, []))[1].append(path)
    # A file in two targets of one folder (the threaded tests) keeps the
    # group it got first: a subset of a clash-free group is clash-free.
    # The larger target chooses first.
    for srcdir, paths in targets.values():
        for path in paths:
            note_compatible(signature(path))
    taken = {}
    for target, (srcdir, paths) in sorted(targets.items(), key=lambda kv: -len(kv[1][1])):
        out = []
        group(size, target + '_', paths, out, taken.setdefault(srcdir, set()))
        for g, path in out:
            print(f'{srcdir}|{g}|{path}')


if __name__ == '__main__':
    main()
