-- step orders (source)
CREATE OR REPLACE TEMP TABLE `orders` AS SELECT * FROM `proj.shop.orders_raw`;

-- step x"; DROP TABLE t; -- (source)
CREATE OR REPLACE TEMP TABLE `x\"; DROP TABLE t; --` AS SELECT * FROM `weird\"table\`name`;

-- step padded
select 2 as two;

-- step clean DROP TABLE t (transform)
CREATE OR REPLACE TEMPORARY VIEW `clean\rDROP TABLE t` AS
SELECT
    `id` AS `order_id`,
    amount * 2 AS `x\"; DROP TABLE t; --`,
    `odd\"col\`` AS `copy`
FROM `x\"; DROP TABLE t; --`;

-- step totals
select count(*) as n from "clean";

-- step quotes\sql
select '\\' as backslash, '"""' as triple;

-- step ends_quote
select 1 as "x";