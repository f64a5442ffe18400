#!/usr/bin/env python3
"""Writes a host-shaped API description of N routes, as one JSON document.

Usage: gen_description.py N OUT [DIR]

DIR (default: $GRANTSMITH_BENCH_DIR, else "bench/out/run") becomes the
document's "Dir", the folder the plugin writes internal/perms/perms.go into.

The output is a pure function of N and DIR (no randomness, only arithmetic on
the route index), so two runs give byte-identical files. It is written in
batches of one group (~50 routes) and renamed into place when complete, so an
interrupted run never leaves a truncated OUT behind.

Shape, per route about 3.7 KB:
  - groups of 50 routes, each group with an "Annotation" (skipped by the plugin);
  - a route has a request type of ~6 and a response type of ~10 members, whose
    tags carry `json:"..."` and, for one member in five, `perm:"..."`;
  - about 90% of routes carry a "perm" property in AtDoc.Properties, the others
    only a summary; summaries are Chinese;
  - members a real host also emits and the plugin skips: per-route and
    per-member "Docs" lists and "Comment" strings, nested "Type" objects, the
    top-level "Syntax", "Info" and "Imports", and the "Api"."Types" list;
  - a few JSON escapes: \\" and \\n in Docs, \\u003c / \\u0026 the way Go's
    encoder writes < and &, and now and then a \\u escape of a CJK character.
"""

import os
import sys

ROUTES_PER_GROUP = 50
BATCH_GROUPS = 4  # groups per write()

# (path segment, Go name, Chinese noun)
RESOURCES = [
    ("user", "User", "用户"), ("order", "Order", "订单"), ("product", "Product", "商品"),
    ("role", "Role", "角色"), ("menu", "Menu", "菜单"), ("dept", "Dept", "部门"),
    ("invoice", "Invoice", "发票"), ("coupon", "Coupon", "优惠券"), ("shop", "Shop", "店铺"),
    ("member", "Member", "会员"), ("article", "Article", "文章"), ("notice", "Notice", "公告"),
    ("refund", "Refund", "退款"), ("ticket", "Ticket", "工单"), ("device", "Device", "设备"),
    ("tenant", "Tenant", "租户"), ("audit", "Audit", "审计"), ("config", "Config", "配置"),
]

# (method, perm action, Go verb, Chinese verb, path suffix)
ACTIONS = [
    ("get", "read", "Get", "查看", "/:id"),
    ("get", "list", "List", "列出", "/list"),
    ("post", "create", "Create", "创建", ""),
    ("put", "update", "Update", "修改", "/:id"),
    ("delete", "delete", "Delete", "删除", "/:id"),
    ("post", "export", "Export", "导出", "/export"),
    ("post", "import", "Import", "导入", "/import"),
    ("patch", "audit", "Audit", "审核", "/:id/audit"),
]

# (Go name, json name, Go type, Chinese description)
FIELDS = [
    ("Id", "id", "int64", "编号"), ("Name", "name", "string", "名称"),
    ("Phone", "phone", "string", "手机号"), ("Email", "email", "string", "邮箱"),
    ("IdCard", "id_card", "string", "身份证号"), ("Address", "address", "string", "地址"),
    ("Amount", "amount", "float64", "金额"), ("Status", "status", "int32", "状态"),
    ("Remark", "remark", "string", "备注"), ("CreatedAt", "created_at", "int64", "创建时间"),
    ("UpdatedAt", "updated_at", "int64", "更新时间"), ("Tags", "tags", "[]string", "标签"),
    ("OwnerId", "owner_id", "int64", "负责人"), ("BankCard", "bank_card", "string", "银行卡号"),
    ("Salary", "salary", "float64", "薪资"), ("Avatar", "avatar", "string", "头像"),
    ("Page", "page", "int", "页码"), ("PageSize", "page_size", "int", "每页条数"),
    ("Total", "total", "int64", "总数"), ("Keyword", "keyword", "string", "关键字"),
    ("Ids", "ids", "[]int64", "编号列表"), ("Secret", "secret", "string", "密钥"),
    ("Score", "score", "int32", "积分"), ("Birthday", "birthday", "string", "生日"),
]
NF = len(FIELDS)

SUMMARY_EXTRA = ["", "详情", "信息", "（管理端）", "记录", ""]


def js(s):
    """Minimal JSON string body escaping for the fixed strings used here."""
    return s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def go_type_json(t):
    if t.startswith("[]"):
        el = t[2:]
        return ('{"RawName":"%s","Value":{"RawName":"%s","Name":"%s"},"Comments":null}'
                % (t, el, el))
    return '{"RawName":"%s","Name":"%s"}' % (t, t)


TYPE_JSON = {f[2]: go_type_json(f[2]) for f in FIELDS}


def member_json(i, k, j, res):
    """Member j of type k (0 request, 1 response) of route i."""
    name, jname, gtype, zh = FIELDS[(i * 5 + k * 11 + j) % NF]
    n = i * 16 + k * 6 + j
    opts = ",optional" if (k == 0 and n % 3 == 0) else ""
    extra = ""
    if n % 5 == 2:
        extra = ' perm:\\"api:%s:%s\\"' % (res, jname)
    if k == 0 and n % 4 == 1:
        extra += ' validate:\\"required\\"'
    tag = '`json:\\"%s%s\\"%s`' % (jname, opts, extra)
    m = n % 6
    if m == 0:
        docs = '["%s，用于\\"%s\\"接口"]' % (zh, res)
    elif m == 3:
        docs = '["%s","取值范围 0 \\u003c x \\u0026\\u0026 x \\u003c 100\\n超出时截断"]' % zh
    else:
        docs = "[]"
    comment = ("// %s" % zh) if n % 3 == 1 else ""
    return ('{"Name":"%s","Type":%s,"Tag":"%s","Comment":"%s","Docs":%s}'
            % (name, TYPE_JSON[gtype], tag, comment, docs))


def type_name(i, k):
    res = RESOURCES[(i // ROUTES_PER_GROUP) % len(RESOURCES)][1]
    act = ACTIONS[i % len(ACTIONS)][2]
    return "%s%s%d%s" % (act, res, i, "Req" if k == 0 else "Resp")


def has_type(i, k):
    # One route in twenty (both GETs) has no request type; every 37th none for the response.
    if k == 0:
        return i % 40 not in (8, 33)
    return i % 37 != 5


def type_json(i, k):
    res = RESOURCES[(i // ROUTES_PER_GROUP) % len(RESOURCES)][0]
    count = (5 + i % 3) if k == 0 else (9 + i % 3)  # 5..7 and 9..11
    members = ",".join(member_json(i, k, j, res) for j in range(count))
    return ('{"RawName":"%s","Members":[%s],"Docs":["%s"]}'
            % (type_name(i, k), members, "请求参数" if k == 0 else "响应数据"))


def route_json(i):
    g = i // ROUTES_PER_GROUP
    res, gres, zres = RESOURCES[g % len(RESOURCES)]
    method, action, verb, zverb, suffix = ACTIONS[i % len(ACTIONS)]
    summary = zverb + zres + SUMMARY_EXTRA[i % len(SUMMARY_EXTRA)]
    if i % 97 == 13:
        summary = "\\u67e5\\u770b" + zres  # 查看, written escaped
    path = "/api/v1/g%d/%s/r%d%s" % (g, res, i, suffix)
    handler = "%s%s%dHandler" % (verb, gres, i)
    if i % 10 == 7:  # unprotected: Properties without perm
        props = '{"summary":"%s","author":"bench"}' % summary
    else:
        props = '{"perm":"api:%s:%s:%d","summary":"%s"}' % (res, action, i, summary)
    atdoc = ('"AtDoc":{"Properties":%s,"Text":"%s%s，需登录\\n返回 JSON"}'
             % (props, zverb, zres))
    req = type_json(i, 0) if has_type(i, 0) else "null"
    resp = type_json(i, 1) if has_type(i, 1) else "null"
    docs = '"Docs":["// %s%s","// 路径 %s"]' % (zverb, zres, path)
    comment = '"Comment":"%s"' % ("// 旧版接口 \\\"deprecated\\\"" if i % 11 == 4 else "")
    head = '"Method":"%s","Path":"%s","Handler":"%s"' % (method, path, handler)
    types = '"RequestType":%s,"ResponseType":%s' % (req, resp)
    if i % 3 == 0:  # vary key order: AtDoc first, last, or between
        body = ",".join((atdoc, head, types, docs, comment))
    elif i % 3 == 1:
        body = ",".join((head, types, docs, comment, atdoc))
    else:
        body = ",".join((head, docs, atdoc, types, comment))
    return "{%s}" % body


def group_annotation(g):
    res = RESOURCES[g % len(RESOURCES)][0]
    return ('{"Properties":{"group":"g%d_%s","prefix":"/api/v1","jwt":"Auth",'
            '"middleware":"PermCheck,Log"}}' % (g, res))


PREAMBLE_SYNTAX = '{"Version":"v1","Doc":null,"Comment":null}'
PREAMBLE_INFO = ('{"Properties":{"title":"基准测试服务","desc":"生成的描述 \\"bench\\"",'
                 '"author":"bench","version":"v1.0"}}')
PREAMBLE_IMPORTS = '[{"Value":"common/types.desc"},{"Value":"common/page.desc"}]'


def write_description(n, out_path, dir_value):
    groups = (n + ROUTES_PER_GROUP - 1) // ROUTES_PER_GROUP
    tmp = out_path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n", buffering=1 << 20) as f:
        f.write('{"Syntax":%s,"Info":%s,"Imports":%s,"Api":{"Syntax":%s,"Info":%s,'
                '"Imports":%s,"Types":['
                % (PREAMBLE_SYNTAX, PREAMBLE_INFO, PREAMBLE_IMPORTS,
                   PREAMBLE_SYNTAX, PREAMBLE_INFO, PREAMBLE_IMPORTS))
        # "Api"."Types": the request types of three routes in four, and the
        # response types of one in four.
        batch = []
        first = True
        for i in range(n):
            for k in (0, 1):
                if has_type(i, k) and (i % 4 != 3 if k == 0 else i % 4 == 0):
                    batch.append(type_json(i, k) if first else "," + type_json(i, k))
                    first = False
            if len(batch) >= 400:
                f.write("".join(batch))
                batch.clear()
        f.write("".join(batch))
        f.write('],"Service":{"Name":"bench-api","Groups":[')
        batch = []
        for g in range(groups):
            lo, hi = g * ROUTES_PER_GROUP, min(n, (g + 1) * ROUTES_PER_GROUP)
            batch.append('%s{"Annotation":%s,"Routes":[%s]}'
                         % ("," if g else "", group_annotation(g),
                            ",".join(route_json(i) for i in range(lo, hi))))
            if len(batch) >= BATCH_GROUPS:
                f.write("".join(batch))
                batch.clear()
        f.write("".join(batch))
        f.write(']}},"ApiFilePath":"%s","Style":"lower","Dir":"%s"}\n'
                % (js("/srv/bench/api/bench.desc"), js(dir_value)))
    os.replace(tmp, out_path)


def main(argv):
    if len(argv) not in (3, 4) or not argv[1].isdigit() or int(argv[1]) < 0:
        sys.stderr.write("usage: gen_description.py N OUT [DIR]\n")
        return 2
    n = int(argv[1])
    dir_value = argv[3] if len(argv) == 4 else os.environ.get("GRANTSMITH_BENCH_DIR", "bench/out/run")
    write_description(n, argv[2], dir_value)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
