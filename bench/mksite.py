#!/usr/bin/env python3
"""Writes the bench pages into the folder given (deterministic): static.html (a small static page)
and app.html (about 2 MB of JavaScript building some 5,000 elements, with a MutationObserver kept).
Both call the server's /__ready beacon once loaded."""
import os, random, subprocess, sys
D = sys.argv[1]; os.makedirs(D, exist_ok=True)
R = random.Random(42)
READY_JS = """function __ready(tag){var t=performance.now();document.title='ready';
 fetch('/__ready?page='+tag+'&t='+t.toFixed(1)+'&n='+document.getElementsByTagName('*').length,{cache:'no-store'});}"""

# (a) small static page: html + css + png, title 'ready' on window load
open(f"{D}/static.css", "w").write("body{font:15px sans-serif;margin:2em;color:#223}h1{color:#345}img{border:1px solid #999}\n")
subprocess.run(["/usr/bin/convert", "-size", "64x64", "gradient:#36c-#fc3", f"{D}/static.png"], check=True)
open(f"{D}/static.html", "w").write(f"""<!doctype html><html><head><meta charset=utf-8><title>loading</title>
<link rel=stylesheet href=static.css><link rel=icon href="data:,"><script>{READY_JS}</script></head>
<body onload="__ready('static')"><h1>Static test page</h1><p>A small page: one stylesheet, one image.</p>
<img src=static.png width=64 height=64 alt=""><p>{'Lorem ipsum dolor sit amet. ' * 20}</p></body></html>
""")

# (b) heavier web-app-like page: ~2 MB JS in two bundles, ~5000 elements, MutationObserver, then idle
def module(i):
    n = R.randint(3, 9)
    words = [''.join(R.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(R.randint(4, 10))) for _ in range(n)]
    body = [f"__M[{i}]=function(exports,require){{'use strict';"]
    body.append(f"var K{i}={{" + ",".join(f"{w}:{R.randint(0, 99999)}" for w in words) + "};")
    for j in range(R.randint(2, 5)):
        body.append(f"function f{i}_{j}(a,b){{var s=0,o=[];for(var k=0;k<(a|0)%{R.randint(5, 50)};k++){{s+=k*{R.randint(1, 9)};"
                    f"o.push({{id:k,label:'{R.choice(words)}'+k,v:s^{R.randint(1, 255)}}});}}"
                    f"if(b&&b.{R.choice(words)}){{return o.filter(function(x){{return x.v%{R.randint(2, 7)}===0;}});}}"
                    f"return o.length?o[o.length-1]:null;}}")
    body.append(f"exports.name='{words[0]}';exports.run=function(x){{return f{i}_0(x,K{i});}};"
                f"exports.table=[" + ",".join(str(R.randint(0, 1 << 20)) for _ in range(R.randint(10, 60))) + "];};")
    return "".join(body) + "\n"

def bundle(path, first, target):
    out, i = ["var __M=window.__M||(window.__M={});\n"], first
    size = len(out[0])
    while size < target:
        m = module(i); out.append(m); size += len(m); i += 1
    open(path, "w").write("".join(out)); return i

last = bundle(f"{D}/vendor.js", 0, 1_500_000)
n_mod = bundle(f"{D}/main.js", last, 500_000)
main_tail = f"""
(function(){{var cache={{}};function require(i){{if(!cache[i]){{var e={{}};__M[i](e,require);cache[i]=e;}}return cache[i];}}
var acc=0;for(var i=0;i<{n_mod};i++){{var m=require(i);if(i%7===0)acc+=(m.run(i)||{{v:0}}).v|0;}}
var muts=0;new MutationObserver(function(l){{muts+=l.length;}}).observe(document.body,{{subtree:true,childList:true,attributes:true,characterData:true}});
var app=document.getElementById('app');
var side=document.createElement('nav');side.className='side';
for(var s=0;s<150;s++){{var a=document.createElement('a');a.href='#f'+s;var ic=document.createElement('span');ic.className='ic';
 a.appendChild(ic);a.appendChild(document.createTextNode(require(s).name+' '+s));side.appendChild(a);}}
var list=document.createElement('main');list.className='list';
for(var r=0;r<390;r++){{var row=document.createElement('div');row.className='row'+(r%2?' odd':'');
 var cb=document.createElement('input');cb.type='checkbox';row.appendChild(cb);
 var ic2=document.createElement('span');ic2.className='ic';row.appendChild(ic2);
 var cells=['name','from','subject','date','size','tag','flag','menu'];
 for(var c=0;c<cells.length;c++){{var sp=document.createElement('span');sp.className=cells[c];
  sp.textContent=require((r*8+c)%{n_mod}).name+' '+r;if(c===2){{var b=document.createElement('b');b.textContent='!';sp.appendChild(b);}}
  row.appendChild(sp);}}
 list.appendChild(row);}}
app.appendChild(side);app.appendChild(list);
document.body.offsetHeight; /* force style+layout */
window.__stats={{acc:acc,elements:document.getElementsByTagName('*').length}};
__ready('app');}})();
"""
with open(f"{D}/main.js", "a") as f: f.write(main_tail)
css = ["body{margin:0;font:13px sans-serif}#app{display:flex;height:100vh}.side{width:220px;overflow:auto;background:#f4f5f7}"
       ".side a{display:flex;gap:6px;padding:4px 10px;color:#222;text-decoration:none}.list{flex:1;overflow:auto}"
       ".row{display:flex;gap:8px;padding:6px 10px;border-bottom:1px solid #eee}.row.odd{background:#fafafa}"
       ".ic{width:14px;height:14px;border-radius:3px;background:#69c}.name{width:140px}.from{width:120px}.subject{flex:1}"]
for k in range(600):  # unused-but-parsed rules, like a real app stylesheet
    css.append(f".c{k} .x{k%13}>span{{margin:{k%7}px;padding:{k%5}px {k%9}px;color:#{R.randint(0, 0xffffff):06x}}}")
open(f"{D}/app.css", "w").write("\n".join(css))
open(f"{D}/app.html", "w").write(f"""<!doctype html><html><head><meta charset=utf-8><title>loading</title>
<link rel=stylesheet href=app.css><link rel=icon href="data:,"><script>{READY_JS}</script></head>
<body><div id=app></div><script src=vendor.js></script><script src=main.js></script></body></html>
""")
for fn in sorted(os.listdir(D)): print(f"{fn:12s} {os.path.getsize(f'{D}/{fn}'):>9d}")
