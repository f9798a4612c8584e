<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>会员登录</title></head>
<body>
<h1>已登录</h1>
<p>欢迎回来，会员。现在可以下载会员资源了。</p>
<p><a href="/vip/theme2.thm" id="theme2">会员主题 (THM)</a></p>
<p><a href="/minisite.php">返回资源站</a></p>
</body>
</html>
