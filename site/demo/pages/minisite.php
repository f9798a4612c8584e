<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>资源站</title>
<style>
body { font-family: sans-serif; margin: 8px; background: #f4f7fb; }
nav a { display: inline-block; padding: 4px 12px; margin-right: 2px; background: #dde6f3; color: #123; text-decoration: none; }
nav a:hover { background: #c3d3ea; }
section { background: #fff; border: 1px solid #c3d3ea; margin: 8px 0; padding: 6px 10px; }
section:target { border-color: #3a6ab0; }
li { margin: 3px 0; }
.note { color: #666; font-size: 90%; }
</style>
</head>
<body>
<h1>资源站</h1>
<nav>
<a href="#ring">铃声</a><a href="#pic">图片</a><a href="#game">Java游戏</a><a href="#book">电子书</a><a href="#theme">主题</a><a href="#note">笔记</a>
<a href="/list2.html" target="_blank" id="more">更多资源</a>
</nav>

<section id="ring">
<h2>铃声</h2>
<ul>
<li><a href="/files/ring1.mid" id="ring1">晨光 (MIDI)</a> <a href="/mirvex/detail-ring1.html" target="_blank" id="ring1-detail">详情</a></li>
<li><a href="/down.php?id=1" id="ring2">夜曲 (MIDI)</a> <span class="note">经 /down.php 跳转下载</span></li>
</ul>
</section>

<section id="pic">
<h2>图片</h2>
<ul>
<li><a href="/files/pic1.png" id="pic1">晚霞壁纸 (PNG)</a></li>
<li><a href="/files/pic1.png" target="_blank" id="pic1-new">晚霞壁纸 (新窗口下载)</a></li>
</ul>
</section>

<section id="game">
<h2>Java游戏</h2>
<ul>
<li><a href="/files/game1.jar" id="game1">极速赛车 (JAR)</a> <a href="/mirvex/detail-game1.html" id="game1-detail">详情</a></li>
<li><a href="zuvozivi:bdown&amp;durl=@SITE@/files/game2.jar&amp;iurl=@SITE@/mirvex/detail-game2.html&amp;name=Mirvex-Puzzle&amp;iico=@SITE@/files/game2.png" id="game2">Mirvex Puzzle (页面命令下载)</a></li>
<li><a href="@B64[zuvozivi:bdown&durl=@SITE@/files/game3.jar&iurl=@SITE@/mirvex/detail-game3.html&name=迷宫象棋&iico=@SITE@/files/game2.png]@" id="game3">迷宫象棋 (页面命令下载, Base64)</a></li>
<li><a href="/down.php?id=2" id="game3-down">迷宫象棋 (经 /down.php 跳转下载)</a></li>
</ul>
</section>

<section id="book">
<h2>电子书</h2>
<ul>
<li><a href="/files/book1.umd" id="book1-umd">旅途 (UMD)</a></li>
<li><a href="/files/book1.txt" id="book1-txt">旅途 (TXT)</a></li>
<li><a href="zuvozivi:binfo@SITE@/mirvex/detail-book1.html" id="book1-info">旅途 简介</a></li>
</ul>
</section>

<section id="theme">
<h2>主题</h2>
<ul>
<li><a href="/files/theme1.thm" id="theme1">春天 (THM)</a></li>
<li><a href="/vip/theme2.thm" id="theme2">会员主题 (需先登录)</a> <a href="/login.php" id="login">会员登录</a></li>
</ul>
</section>

<section id="note">
<h2>笔记</h2>
<ul>
<li><a href="zuvozivi:btextMirvex-demo-note-1.2:charge-the-phone-before-sending." id="note1">保存一条笔记</a></li>
<li><a href="@B64[zuvozivi:bfile@ROOT@/files/pic1.png</tmp/tavrin-demo/ring1.mid<]@" id="files1">加入本机文件</a> <span class="note">一个存在的文件和一个 /tmp 下的文件</span></li>
</ul>
</section>

<p class="note"><a href="/help.html">帮助</a> | <a href="/duty.html">免责声明</a></p>
</body>
</html>
