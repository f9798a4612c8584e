<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>给我们提建议</title></head>
<body><h1>给我们提建议</h1><p>演示站点收不到建议；真实的站点在这里放一张表单。</p></body>
</html>
